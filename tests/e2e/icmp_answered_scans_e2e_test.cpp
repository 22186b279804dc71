// Scans the station's kernel answers with ICMP errors, on a real link, IPv4
// and IPv6: nmap -sU of 50 closed ports (port unreachable) is one UDP scan,
// nmap -sO of 60 protocols (protocol unreachable for those it does not
// speak) one IP protocol scan; each a record found and one ended per source.
#include <map>

#include "e2e/live_station.h"

namespace e2e {
namespace {

class LiveIcmpAnsweredScans : public LiveStation {
  public:
    void Start(int lab) {
        VELLOX_NEED_PROGRAMS("nmap", "sysctl");
        StartLab(lab);
        if (IsSkipped()) return;
        // A short window, so that the final record comes soon.
        std::ofstream(work_.path() / "config" / "Brisovan Corp." / "Vellox" / "Advanced")
            << "AnswerMode=0\nScanWindow=3\n";
        // The kernel sends about one unreachable error a second to a peer once a
        // short burst is spent; without the limit every probe gets its answer.
        ASSERT_EQ(In("s", {"sysctl", "-qw", "net.ipv4.icmp_ratelimit=0",
                           "net.ipv6.icmp.ratelimit=0"})
                      .exitCode,
                  0);
    }
    // The window and a sweep after it, then the records of each source.
    std::map<std::string, std::vector<Report>> RecordsAfterTheEnd() {
        std::this_thread::sleep_for(std::chrono::seconds(3 + 3));
        StopMonitor();
        std::map<std::string, std::vector<Report>> bySource;
        for (const Report& r : Reports(Output(), true)) bySource[r.hacker].push_back(r);
        return bySource;
    }
};

TEST_F(LiveIcmpAnsweredScans, UdpScanIsOneRecordCountingItsPorts) {
    Start(121);
    if (IsSkipped()) return;
    StartMonitor();
    for (const std::string& station : {Station(), Station6()}) {
        std::vector<std::string> nmap = {"nmap", "-n", "-Pn", "-sU", "-T5", "--max-retries",
                                         "0", "-p1-50", station};
        if (station == Station6()) nmap.insert(nmap.begin() + 1, "-6");
        const Outcome scan = In("a", nmap, 90);
        ASSERT_EQ(scan.exitCode, 0) << scan.err;
        EXPECT_NE(scan.out.find("50 closed"), std::string::npos) << scan.out;
    }
    std::map<std::string, std::vector<Report>> bySource = RecordsAfterTheEnd();
    ASSERT_EQ(bySource.size(), 2u) << Output();
    for (const std::string& source : {Attacker(), Attacker6()}) {
        SCOPED_TRACE(source);
        const std::vector<Report>& records = bySource[source];
        ASSERT_EQ(records.size(), 2u) << Output();
        for (const Report& r : records) EXPECT_EQ(r.type, "UDP port scanning");
        EXPECT_NE(records[0].ports.find("going on"), std::string::npos) << records[0].ports;
        EXPECT_EQ(records[1].ports.rfind("50 ports 1-50 (", 0), 0u) << records[1].ports;
        EXPECT_NE(records[1].ports.find("; UDP; 50 probes"), std::string::npos)
            << records[1].ports;
        EXPECT_NE(records[1].ports.find("ended"), std::string::npos);
    }
}

// The protocols nmap found closed are those the station refused. nmap asks
// TCP and UDP with a real segment and datagram, which the station refuses as
// such (a reset, port unreachable; nmap says "open"): two more ports of the
// same source, so the record counts both.
TEST_F(LiveIcmpAnsweredScans, IpProtocolScanIsOneRecordCountingTheRefusedProtocols) {
    Start(122);
    if (IsSkipped()) return;
    StartMonitor();
    std::map<std::string, int> closed;
    for (const std::string& station : {Station(), Station6()}) {
        std::vector<std::string> nmap = {"nmap", "-n", "-Pn", "-sO", "-T5", "--max-retries",
                                         "0", "-p1-60", "-oG", "-", station};
        if (station == Station6()) nmap.insert(nmap.begin() + 1, "-6");
        const Outcome scan = In("a", nmap, 90);
        ASSERT_EQ(scan.exitCode, 0) << scan.err;
        const std::size_t at = scan.out.find("closed (");
        ASSERT_NE(at, std::string::npos) << scan.out;
        const int refused = std::stoi(scan.out.substr(at + 8));
        EXPECT_GE(refused, 40);  // all but the few the kernel speaks
        const bool tcp = scan.out.find(" 6/open/tcp/") != std::string::npos;
        const bool udp = scan.out.find(" 17/open/udp/") != std::string::npos;
        closed[station == Station() ? Attacker() : Attacker6()] = refused + tcp + udp;
    }
    std::map<std::string, std::vector<Report>> bySource = RecordsAfterTheEnd();
    ASSERT_EQ(bySource.size(), 2u) << Output();
    for (const auto& [source, count] : closed) {
        SCOPED_TRACE(source);
        const std::vector<Report>& records = bySource[source];
        ASSERT_EQ(records.size(), 2u) << Output();
        for (const Report& r : records) EXPECT_EQ(r.type, "IP protocol scanning");
        EXPECT_EQ(records[1].ports.rfind(std::to_string(count) + " protocols ", 0), 0u)
            << records[1].ports;
        EXPECT_NE(records[1].ports.find("; IP protocol; " + std::to_string(count) + " probes"),
                  std::string::npos)
            << records[1].ports;
        EXPECT_NE(records[1].ports.find("ended"), std::string::npos);
    }
}

}  // namespace
}  // namespace e2e
