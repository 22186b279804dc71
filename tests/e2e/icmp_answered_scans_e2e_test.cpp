// Scans the station's kernel answers with ICMP errors, on a real link, IPv4
// and IPv6: nmap -sU of 50 closed ports (port unreachable) is one UDP scan,
// nmap -sO of 60 protocols (protocol unreachable for those it does not
// speak) one IP protocol scan, nmap -sY of 30 ports one SCTP scan; each a
// record found and one ended per source.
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
    // nmap with `args` (-T5, one try a probe) against the station's IPv4 and
    // IPv6 address; its output for each attacker's address.
    std::map<std::string, std::string> ScanBoth(const std::vector<std::string>& args) {
        std::map<std::string, std::string> outputs;
        for (const bool v6 : {false, true}) {
            std::vector<std::string> nmap = {"nmap", "-n", "-Pn", "-T5", "--max-retries", "0"};
            if (v6) nmap.push_back("-6");
            nmap.insert(nmap.end(), args.begin(), args.end());
            nmap.push_back(v6 ? Station6() : Station());
            const Outcome scan = In("a", nmap, 90);
            EXPECT_EQ(scan.exitCode, 0) << scan.err;
            outputs[v6 ? Attacker6() : Attacker()] = scan.out;
        }
        return outputs;
    }
    // After the window and a sweep: each source in `counts` has one scan of
    // `type` found and ended, the latter's Ports line starting with the count
    // and `after` ("ports 1-50 (") and telling as many probes, of `kind`.
    void ExpectOneScanEach(const std::map<std::string, int>& counts, const std::string& type,
                           const std::string& after, const std::string& kind) {
        std::this_thread::sleep_for(std::chrono::seconds(3 + 3));
        StopMonitor();
        std::map<std::string, std::vector<Report>> bySource;
        for (const Report& r : Reports(Output(), true)) bySource[r.hacker].push_back(r);
        ASSERT_EQ(bySource.size(), counts.size()) << Output();
        for (const auto& [source, count] : counts) {
            SCOPED_TRACE(source);
            const std::vector<Report>& records = bySource[source];
            ASSERT_EQ(records.size(), 2u) << Output();
            for (const Report& r : records) EXPECT_EQ(r.type, type);
            EXPECT_NE(records[0].ports.find("going on"), std::string::npos) << records[0].ports;
            const std::string n = std::to_string(count);
            EXPECT_EQ(records[1].ports.rfind(n + " " + after, 0), 0u) << records[1].ports;
            EXPECT_NE(records[1].ports.find("; " + kind + "; " + n + " probes"),
                      std::string::npos)
                << records[1].ports;
            EXPECT_NE(records[1].ports.find("ended"), std::string::npos);
        }
    }
};


TEST_F(LiveIcmpAnsweredScans, UdpScanIsOneRecordCountingItsPorts) {
    Start(121);
    if (IsSkipped()) return;
    StartMonitor();
    std::map<std::string, int> counts;
    for (const auto& [source, out] : ScanBoth({"-sU", "-p1-50"})) {
        EXPECT_NE(out.find("50 closed"), std::string::npos) << out;
        counts[source] = 50;
    }
    ExpectOneScanEach(counts, "UDP port scanning", "ports 1-50 (", "UDP");
}

// The protocols nmap found closed are those the station refused. nmap asks
// TCP and UDP with a real segment and datagram, which the station refuses as
// such (a reset, port unreachable; nmap says "open"): two more ports of the
// same source, so the record counts both.
TEST_F(LiveIcmpAnsweredScans, IpProtocolScanIsOneRecordCountingTheRefusedProtocols) {
    Start(122);
    if (IsSkipped()) return;
    StartMonitor();
    std::map<std::string, int> counts;
    for (const auto& [source, out] : ScanBoth({"-sO", "-p1-60", "-oG", "-"})) {
        const std::size_t at = out.find("closed (");
        ASSERT_NE(at, std::string::npos) << out;
        const int refused = std::stoi(out.substr(at + 8));
        EXPECT_GE(refused, 40);  // all but the few the kernel speaks
        const bool tcp = out.find(" 6/open/tcp/") != std::string::npos;
        const bool udp = out.find(" 17/open/udp/") != std::string::npos;
        counts[source] = refused + tcp + udp;
    }
    ExpectOneScanEach(counts, "IP protocol scanning", "protocols ", "IP protocol");
}

// nmap -sY of 30 ports: a station whose kernel speaks SCTP answers each INIT
// with an ABORT, one without it with protocol unreachable; either way one
// SCTP scan record per source, counting the 30 ports.
TEST_F(LiveIcmpAnsweredScans, SctpScanIsOneRecordCountingItsPorts) {
    Start(123);
    if (IsSkipped()) return;
    StartMonitor();
    std::map<std::string, int> counts;
    for (const auto& entry : ScanBoth({"-sY", "-p1-30"})) counts[entry.first] = 30;
    ExpectOneScanEach(counts, "SCTP port scanning", "ports 1-30 (", "SCTP");
}

}  // namespace
}  // namespace e2e
