// UDP scans on a real link: nmap -sU of 50 closed ports, IPv4 and IPv6, each
// answered by the station's kernel with port unreachable, is one UDP scan
// record found and one ended per source, counting the 50 ports.
#include <map>

#include "e2e/live_station.h"

namespace e2e {
namespace {

class LiveUdpScans : public LiveStation {};

TEST_F(LiveUdpScans, UdpScanIsOneRecordCountingItsPorts) {
    VELLOX_NEED_PROGRAMS("nmap", "sysctl");
    StartLab(121);
    if (IsSkipped()) return;
    // A short window, so that the final record comes soon.
    std::ofstream(work_.path() / "config" / "Brisovan Corp." / "Vellox" / "Advanced")
        << "AnswerMode=0\nScanWindow=3\n";
    // The kernel sends about one unreachable error a second to a peer once a
    // short burst is spent; without the limit every port gets its answer.
    ASSERT_EQ(In("s", {"sysctl", "-qw", "net.ipv4.icmp_ratelimit=0",
                       "net.ipv6.icmp.ratelimit=0"})
                  .exitCode,
              0);
    StartMonitor();
    for (const std::string& station : {Station(), Station6()}) {
        std::vector<std::string> nmap = {"nmap", "-n", "-Pn", "-sU", "-T5", "--max-retries",
                                         "0", "-p1-50", station};
        if (station == Station6()) nmap.insert(nmap.begin() + 1, "-6");
        const Outcome scan = In("a", nmap, 90);
        ASSERT_EQ(scan.exitCode, 0) << scan.err;
        EXPECT_NE(scan.out.find("50 closed"), std::string::npos) << scan.out;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3 + 3));  // the window and a sweep
    StopMonitor();

    std::map<std::string, std::vector<Report>> bySource;
    for (const Report& r : Reports(Output(), true)) bySource[r.hacker].push_back(r);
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

}  // namespace
}  // namespace e2e
