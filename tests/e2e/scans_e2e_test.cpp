// Scan records on a real link: nmap's scan families against the station,
// open, behind an nft firewall that drops and one that rejects, hidden among
// decoys, swept over several station addresses and over every port; each
// scan is one record when found and one when it ends, and single refusals
// are none.
#include <map>
#include <sstream>
#include <tuple>

#include "e2e/live_station.h"

namespace e2e {
namespace {

struct Entry {
    std::string type;
    std::string hacker;
    std::string ports;  // the text after "Ports: "
};

std::vector<Entry> Entries(const std::string& out) {
    std::vector<Entry> entries;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Type of attack: ", 0) == 0) entries.push_back({line.substr(16), "", ""});
        if (entries.empty()) continue;
        if (line.rfind("Hacker IP: ", 0) == 0) {
            entries.back().hacker = line.substr(11, line.find(" (") - 11);
        } else if (line.rfind("Ports: ", 0) == 0) {
            entries.back().ports = line.substr(7);
        }
    }
    return entries;
}

bool IsScanRecord(const Entry& e) {
    return e.type != "TCP port scanning" && e.type.rfind("TCP ", 0) == 0;
}

class LiveScans : public LiveStation {
  public:
    // A short window, so that a scan's final record comes soon.
    void Start(int lab, int windowSeconds = 5) {
        VELLOX_NEED_PROGRAMS("nmap", "nft", "curl");
        StartLab(lab, "ReportLimit=0\n");
        if (IsSkipped()) return;
        window_ = windowSeconds;
        std::ofstream(work_.path() / "config" / "Brisovan Corp." / "Vellox" / "Advanced")
            << "AnswerMode=0\nScanWindow=" << windowSeconds << "\n";
    }
    void Nft(const std::string& rules) {
        const fs::path file = work_.path() / "rules.nft";
        std::ofstream(file) << rules;
        const Outcome loaded = In("s", {"nft", "-f", file.string()});
        ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    }
    // Another address of the attacker: 10.200.N.HOST or fd00:200:N::HOST.
    std::string AddAttackerAddress(int host, bool v6) {
        const std::string lab = std::to_string(n_);
        const std::string address = v6 ? "fd00:200:" + lab + "::" + std::to_string(host)
                                       : "10.200." + lab + "." + std::to_string(host);
        std::vector<std::string> add = {"ip", "addr", "add", address + (v6 ? "/64" : "/24"),
                                        "dev", AttackerSide()};
        if (v6) add.push_back("nodad");
        EXPECT_EQ(In("a", add).exitCode, 0);
        return address;
    }
    // Until the last scan has ended: its window and the sweep after it.
    void WaitForTheEnd() { std::this_thread::sleep_for(std::chrono::seconds(window_ + 5)); }
    void Nmap(std::vector<std::string> args) {
        args.insert(args.begin(), {"nmap", "-n", "-Pn", "--max-retries", "1"});
        const Outcome scan = In("a", args, 90);
        ASSERT_EQ(scan.exitCode, 0) << scan.err;
    }
  private:
    int window_ = 5;
};

// Behind a firewall that drops, or one that rejects with administratively
// prohibited, every port but 22 (closed): a SYN scan and a connect scan of
// 100 ports (each from an address of its own) are one record found and one
// ended each, counting the 100 ports and the 99 filtered; port 22 still gets
// the refusal's own reports. A single attempt the firewall stops, and the
// station's own connections out, are no scan.
void ScansBehindAFirewall(LiveScans& t, int lab, const std::string& verdict) {
    t.Start(lab, 10);
    if (t.IsSkipped()) return;
    t.Nft("table inet guard {\n chain in {\n  type filter hook input priority 0;\n"
          "  tcp dport != 22 " + verdict + "\n }\n}\n");
    const std::string other = t.AddAttackerAddress(11, false);
    const std::string once = t.AddAttackerAddress(12, false);
    t.StartMonitor();
    t.In("s", {"curl", "-s", "--max-time", "2", "http://" + t.Attacker() + ":9/"});
    t.In("s", {"curl", "-s", "--max-time", "2", "http://" + t.Attacker() + ":80/"});
    t.In("a", {"curl", "-s", "--max-time", "2", "--interface", once,
               "http://" + t.Station() + ":80/"});
    t.Nmap({"-sS", "-p1-100", t.Station()});
    t.Nmap({"-sT", "-S", other, "-e", t.AttackerSide(), "-p1-100", t.Station()});
    t.WaitForTheEnd();
    t.StopMonitor();
    std::map<std::string, std::vector<Entry>> scans;
    std::vector<Entry> refusals;
    for (const Entry& e : Entries(t.Output())) {
        if (IsScanRecord(e)) {
            scans[e.hacker].push_back(e);
        } else {
            refusals.push_back(e);
        }
    }
    // nmap forges its SYN scan's requests from one port; the kernel gives
    // each of the connect scan's requests a port of its own.
    struct Kind {
        std::string type, detail;
    };
    const std::map<std::string, Kind> kinds = {
        {t.Attacker(), {"TCP SYN scanning", "SYN, 99 filtered"}},
        {other, {"TCP connect scanning", "connect, 99 filtered"}}};
    EXPECT_EQ(scans.size(), kinds.size()) << t.Output();  // none of `once`, none of the station
    for (const auto& [source, kind] : kinds) {
        SCOPED_TRACE(source);
        const std::vector<Entry>& records = scans[source];
        // Found, updated every 10 s while it grows (the station's kernel
        // spaces out its ICMP errors, so a rejected connect scan runs long),
        // ended.
        ASSERT_GE(records.size(), 2u) << t.Output();
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            EXPECT_EQ(records[i].type, kind.type);
            EXPECT_NE(records[i].ports.find("going on"), std::string::npos) << records[i].ports;
        }
        const Entry& last = records.back();
        EXPECT_EQ(last.ports.rfind("100 ports 1-100 (", 0), 0u) << last.ports;
        EXPECT_EQ(last.type, kind.type);
        EXPECT_NE(last.ports.find("; " + kind.detail + "; "), std::string::npos) << last.ports;
        EXPECT_NE(last.ports.find("ended"), std::string::npos);
    }
    // nmap may ask port 22 again from another port of its own: each refused
    // request is the refusal's report, as it always was.
    ASSERT_GE(refusals.size(), 2u) << t.Output();
    for (const Entry& e : refusals) {
        EXPECT_EQ(e.type, "TCP port scanning");
        EXPECT_EQ(e.ports.substr(e.ports.find("->")), "->22");
    }
}

TEST_F(LiveScans, FirewallThatDropsStillShowsTheScans) { ScansBehindAFirewall(*this, 104, "drop"); }

TEST_F(LiveScans, FirewallThatRejectsStillShowsTheScans) {
    ScansBehindAFirewall(*this, 106, "reject with icmpx admin-prohibited");
}

// An open station: FIN, NULL, Xmas and ACK scans (IPv4 and IPv6, each from
// an address of its own), a curl to one closed port and the station's own
// outgoing connections. Each scan is one record of its kind, ended counting
// its 20 ports; the curl is the refusal's report alone.
TEST_F(LiveScans, EveryScanFamilyIsOneRecordOfItsKind) {
    Start(105);
    if (IsSkipped()) return;
    struct Family {
        const char* flag;
        const char* type;
        const char* kind;
    } families[] = {{"-sF", "TCP stealth scanning", "FIN"},
                    {"-sN", "TCP stealth scanning", "NULL"},
                    {"-sX", "TCP stealth scanning", "Xmas"},
                    {"-sA", "TCP ACK scanning", "ACK"}};
    std::vector<std::pair<std::string, std::string>> sources;  // IPv4, IPv6 of each family
    for (int i = 0; i < 4; ++i) {
        sources.emplace_back(AddAttackerAddress(11 + i, false), AddAttackerAddress(11 + i, true));
    }
    StartMonitor();
    In("s", {"curl", "-s", "--max-time", "3", "http://" + Attacker() + ":9/"});
    In("a", {"curl", "-s", "--max-time", "3", "http://" + Station() + ":9/"});
    for (int i = 0; i < 4; ++i) {
        const auto& [v4, v6] = sources[i];
        Nmap({families[i].flag, "-S", v4, "-e", AttackerSide(), "-p1-20", Station()});
        Nmap({"-6", families[i].flag, "-S", v6, "-e", AttackerSide(), "-p1-20", Station6()});
    }
    WaitForTheEnd();
    StopMonitor();

    std::map<std::string, std::vector<Entry>> bySource;
    int refusals = 0;
    for (const Entry& e : Entries(Output())) {
        if (IsScanRecord(e)) {
            bySource[e.hacker].push_back(e);
        } else if (e.type == "TCP port scanning") {
            ++refusals;
            EXPECT_EQ(e.hacker, Attacker());
        }
    }
    EXPECT_EQ(refusals, 1) << Output();
    ASSERT_EQ(bySource.size(), 8u) << Output();
    for (int i = 0; i < 4; ++i) {
        for (const std::string& source : {sources[i].first, sources[i].second}) {
            SCOPED_TRACE(source);
            const std::vector<Entry>& records = bySource[source];
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].type, families[i].type);
            EXPECT_EQ(records[1].ports.rfind("20 ports 1-20 (", 0), 0u) << records[1].ports;
            EXPECT_NE(records[1].ports.find(std::string("; ") + families[i].kind + ";"),
                      std::string::npos)
                << records[1].ports;
        }
    }
}

// A SYN scan hidden among two decoys (nmap sends each probe from all three
// addresses at once): the scans of all three sources are marked as in step
// while they go on and when they end.
TEST_F(LiveScans, DecoysAreMarkedAsDecoyOrDistributed) {
    Start(107);
    if (IsSkipped()) return;
    const std::string decoys[] = {AddAttackerAddress(5, false), AddAttackerAddress(6, false)};
    StartMonitor();
    Nmap({"-sS", "-D", decoys[0] + "," + decoys[1] + ",ME", "-p1-20", Station()});
    WaitForTheEnd();
    StopMonitor();
    std::map<std::string, std::vector<Entry>> bySource;
    for (const Entry& e : Entries(Output())) {
        if (IsScanRecord(e)) bySource[e.hacker].push_back(e);
    }
    for (const std::string& source : {decoys[0], decoys[1], Attacker()}) {
        SCOPED_TRACE(source);
        ASSERT_FALSE(bySource[source].empty()) << Output();
        const Entry& last = bySource[source].back();
        EXPECT_EQ(last.ports.rfind("20 ports 1-20 (", 0), 0u) << last.ports;
        EXPECT_NE(last.ports.find("; decoy or distributed, SYN; "), std::string::npos)
            << last.ports;
        EXPECT_NE(last.ports.find("ended"), std::string::npos) << last.ports;
        // Marked while it goes on, the first found as soon as the next joined it.
        bool markedGoingOn = false;
        for (const Entry& e : bySource[source]) {
            markedGoingOn = markedGoingOn || (e.ports.find("decoy or distributed") !=
                                                  std::string::npos &&
                                              e.ports.find("going on") != std::string::npos);
        }
        EXPECT_TRUE(markedGoingOn) << Output();
    }
}

// One port over five of the station's addresses is one sweep, however few
// ports it touches.
TEST_F(LiveScans, OnePortOverFiveAddressesIsOneSweep) {
    Start(108);
    if (IsSkipped()) return;
    std::vector<std::string> args = {"-sS", "-p80", Station()};
    for (int host = 21; host <= 24; ++host) {
        const std::string extra = "10.200." + std::to_string(n_) + "." + std::to_string(host);
        ASSERT_EQ(In("s", {"ip", "addr", "add", extra + "/24", "dev", StationSide()}).exitCode, 0);
        args.push_back(extra);
    }
    StartMonitor();
    Nmap(args);
    WaitForTheEnd();
    StopMonitor();
    std::vector<Entry> records;
    for (const Entry& e : Entries(Output())) {
        if (IsScanRecord(e)) records.push_back(e);
    }
    ASSERT_EQ(records.size(), 2u) << Output();  // found and ended
    for (const Entry& e : records) {
        EXPECT_EQ(e.type, "TCP port sweep");
        EXPECT_EQ(e.hacker, Attacker());
        EXPECT_EQ(e.ports.rfind("1 port 80 (80) on ", 0), 0u) << e.ports;
        EXPECT_NE(e.ports.find(", ...; sweep, SYN; 5 probes "), std::string::npos) << e.ports;
    }
    EXPECT_NE(records.back().ports.find("ended"), std::string::npos);
}

// An open station: a SYN scan of every port gives one refusal's report (the
// scanner keeps its source port, and a peer is reported once in a row) and
// one scan counting all 65,535 ports; a connect scan of 100 ports from
// another address gives one refusal's report for each port, exactly as
// without scan tracking, and one "TCP connect scanning" counting them.
TEST_F(LiveScans, WholeSynScanAndConnectScanOfAnOpenStation) {
    Start(109);
    if (IsSkipped()) return;
    const std::string other = AddAttackerAddress(11, false);
    StartMonitor();
    Nmap({"-sS", "-T5", "--min-rate", "20000", "-p1-65535", Station()});
    Nmap({"-sT", "-S", other, "-e", AttackerSide(), "-p1-100", Station()});
    WaitForTheEnd();
    StopMonitor();
    std::map<std::string, std::vector<Entry>> records;
    std::map<std::string, std::map<int, int>> refusedPorts;
    for (const Entry& e : Entries(Output())) {
        if (IsScanRecord(e)) {
            records[e.hacker].push_back(e);
        } else {
            EXPECT_EQ(e.type, "TCP port scanning");
            ++refusedPorts[e.hacker][std::stoi(e.ports.substr(e.ports.find("->") + 2))];
        }
    }
    EXPECT_EQ(refusedPorts[Attacker()].size(), 1u) << Output();
    ASSERT_EQ(refusedPorts[other].size(), 100u) << Output();
    for (const auto& [port, reports] : refusedPorts[other]) {
        EXPECT_TRUE(port >= 1 && port <= 100) << port;
        EXPECT_EQ(reports, 1) << port;
    }
    const struct {
        std::string source, type, ports, kind;
    } scans[] = {{Attacker(), "TCP SYN scanning", "65535 ports 1-65535 (", "; SYN; "},
                 {other, "TCP connect scanning", "100 ports 1-100 (", "; connect; "}};
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.source);
        const std::vector<Entry>& found = records[scan.source];
        ASSERT_GE(found.size(), 2u) << Output();
        for (const Entry& e : found) EXPECT_EQ(e.type, scan.type) << e.ports;
        EXPECT_EQ(found.back().ports.rfind(scan.ports, 0), 0u) << found.back().ports;
        EXPECT_NE(found.back().ports.find(scan.kind), std::string::npos) << found.back().ports;
        EXPECT_NE(found.back().ports.find("ended"), std::string::npos);
    }
}

}  // namespace
}  // namespace e2e
