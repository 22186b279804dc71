// vellox-monitor live on the station's side of a lab network while real
// tools attack from the other namespace: what it reports, what it leaves
// alone, and how it answers Back Orifice peers.
#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/live_monitor.h"

namespace {

using namespace e2e;

// The answer cipher of the Back Orifice protocol: the Microsoft C library's
// generator seeded with the key, one byte of each step's high half per byte.
std::string Decipher(const std::uint8_t* data, std::size_t length, std::uint32_t seed) {
    std::string plain(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 214013u + 2531011u;
        plain[i] = static_cast<char>(data[i] ^ ((seed >> 16) & 0xff));
    }
    return plain;
}

constexpr std::uint32_t kNoPasswordSeed = 31337;

// UDP payloads of a capture file from `source` (dotted quad, or IPv6 text).
std::vector<std::vector<std::uint8_t>> UdpPayloadsFrom(const std::string& path,
                                                       const std::string& source) {
    std::vector<std::vector<std::uint8_t>> payloads;
    char errors[PCAP_ERRBUF_SIZE];
    pcap_t* handle = pcap_open_offline(path.c_str(), errors);
    if (handle == nullptr) return payloads;
    struct pcap_pkthdr* header;
    const u_char* frame;
    while (pcap_next_ex(handle, &header, &frame) == 1) {
        if (header->caplen >= 62 && frame[12] == 0x86 && frame[13] == 0xDD) {
            // IPv6 straight to UDP, as the station's stack sends it.
            const u_char* ip = frame + 14;
            char from[64];
            inet_ntop(AF_INET6, ip + 8, from, sizeof from);
            if (ip[6] == 17 && source == from)
                payloads.emplace_back(ip + 48, frame + header->caplen);
            continue;
        }
        if (header->caplen < 42 || frame[12] != 0x08 || frame[13] != 0x00) continue;
        const u_char* ip = frame + 14;
        const std::size_t ipLength = (ip[0] & 0x0f) * 4u;
        if (ip[9] != 17 || header->caplen < 14 + ipLength + 8) continue;
        char from[16];
        std::snprintf(from, sizeof from, "%u.%u.%u.%u", ip[12], ip[13], ip[14], ip[15]);
        if (source != from) continue;
        const u_char* udp = ip + ipLength;
        payloads.emplace_back(udp + 8, frame + header->caplen);
    }
    pcap_close(handle);
    return payloads;
}

TEST_F(LiveMonitor, OrdinaryTrafficAndABulkTransferRaiseNothing) {
    VELLOX_NEED_PROGRAMS("ping", "python3", "curl", "socat", "dig", "ncat");
    StartLab(81);
    if (IsSkipped()) return;
    StartMonitor();
    Attack("ordinary");
    // The first transfer touches the kernel's capture ring, which then counts
    // as resident; the second must not add anything.
    Attack("bulk");
    const long before = ResidentKilobytes();
    Attack("bulk");
    const long after = ResidentKilobytes();
    StopMonitor();

    std::vector<std::string> lines = Lines(Output());
    ASSERT_EQ(lines.size(), 9u) << Output();  // the start-up lines and nothing else
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              kLiveStartUp(name_ + "-s"));
    EXPECT_EQ(lines[4], "Current network address: 02-00-0a-c8-51-02");
    // No memory per frame: hundreds of megabytes pass without the monitor growing.
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 2048) << before << " kB before, " << after << " kB after";
}

// Taking the interface down and bringing it back costs nothing: the frames
// after it are watched as before, without an error line.
TEST_F(LiveMonitor, InterfaceTakenDownAndBroughtBackIsWatchedAgain) {
    VELLOX_NEED_PROGRAMS("nmap");
    StartLab(88);
    if (IsSkipped()) return;
    StartMonitor();
    for (const char* state : {"down", "up"}) {
        ASSERT_EQ(
            RunProgram({"ip", "-n", name_ + "-s", "link", "set", name_ + "-s", state}, work_.path())
                .exitCode,
            0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Attack("scans");
    StopMonitor();
    const std::vector<std::string> lines = Lines(Output());
    ASSERT_GE(lines.size(), 9u);
    for (std::size_t i = 9; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find("failed"), std::string::npos) << lines[i];
    }
    const std::vector<Report> reports = Reports(Output());
    ASSERT_FALSE(reports.empty()) << Output();
    for (const Report& r : reports) EXPECT_EQ(r.hacker, Attacker());
}

TEST_F(LiveMonitor, PortScansAreReportedWithTheScannersAddress) {
    VELLOX_NEED_PROGRAMS("nmap");
    StartLab(82);
    if (IsSkipped()) return;
    StartMonitor();
    Attack("scans");
    StopMonitor();
    std::vector<Report> reports = Reports(Output());
    ASSERT_FALSE(reports.empty()) << Output();
    bool connectScanSeen = false;
    for (const Report& r : reports) {
        EXPECT_EQ(r.type, "TCP port scanning");
        EXPECT_EQ(r.hacker, Attacker());
        EXPECT_TRUE((r.destinationPort >= 1000 && r.destinationPort <= 1040) ||
                    (r.destinationPort >= 2000 && r.destinationPort <= 2040))
            << r.destinationPort;
        connectScanSeen = connectScanSeen || r.destinationPort >= 2000;
    }
    EXPECT_TRUE(connectScanSeen);
}

TEST_F(LiveMonitor, NetBusServerOnTheStationIsReported) {
    VELLOX_NEED_PROGRAMS("ncat", "nmap");
    StartLab(83);
    if (IsSkipped()) return;
    StartMonitor();
    Attack("netbus");
    StopMonitor();
    std::vector<Report> reports = Reports(Output());
    ASSERT_FALSE(reports.empty()) << Output();
    for (const Report& r : reports) {
        EXPECT_EQ(r.type, "Attention! NetBus 1.x intrusion");
        EXPECT_EQ(r.hacker, Attacker());
        EXPECT_EQ(r.sourcePort, 12345);
    }
}

TEST_F(LiveMonitor, BackOrificeProbesAreReportedAndAnsweredInTheirCipher) {
    VELLOX_NEED_PROGRAMS("socat", "nmap", "tcpdump");
    StartLab(84);
    if (IsSkipped()) return;
    StartMonitor();
    // Receiving, the monitor uses no right in any thread (the capturing one keeps
    // the capture right permitted only); the answers go out all the same.
    EXPECT_EQ(RightsHeld(monitor_, /*capturingThread=*/true), std::vector<std::string>{});
    // What reaches the attacker from the station, seen on the attacker's side.
    fs::path dumpDir = work_.path() / "dump";
    fs::create_directories(dumpDir);
    pid_t dump = Spawn({"ip", "netns", "exec", name_ + "-a", "tcpdump", "-i", name_ + "-a", "-U",
                        "-w", (dumpDir / "answers.pcap").string(), "udp and src host " + Station()},
                       dumpDir);
    for (int i = 0; i < 100 && ReadFile(dumpDir / "stderr").find("listening") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Attack("backorifice");
    StopMonitor();
    kill(dump, SIGINT);
    Reap(dump, 5);

    std::vector<Report> reports = Reports(Output());
    ASSERT_FALSE(reports.empty()) << Output();
    for (const Report& r : reports) {
        EXPECT_EQ(r.type, "Back Orifice scanning");
        EXPECT_EQ(r.hacker, Attacker());
        EXPECT_EQ(r.destinationPort, 31337);
    }
    int deciphered = 0;
    for (const auto& payload : UdpPayloadsFrom((dumpDir / "answers.pcap").string(), Station())) {
        if (Decipher(payload.data(), payload.size(), kNoPasswordSeed).rfind("*!*QWTY?", 0) == 0) {
            ++deciphered;
        }
    }
    EXPECT_GE(deciphered, 3) << Output();
}

// Reports as (type, hacker, the station's port) for comparing runs whose
// attackers' own ports differ.
std::multiset<std::tuple<std::string, std::string, int>> Seen(const std::vector<Report>& reports) {
    std::multiset<std::tuple<std::string, std::string, int>> seen;
    for (const Report& r : reports) {
        // The station's port: the second for scans and Back Orifice, the first for NetBus.
        const bool banner = r.type.find("NetBus") != std::string::npos;
        seen.emplace(r.type, r.hacker, banner ? r.sourcePort : r.destinationPort);
    }
    return seen;
}

// Reports of the same attack over IPv4 and over IPv6, side by side: the
// same types and station ports, the attacker named in its own family.
void ExpectSameReports(const std::vector<Report>& v4, const std::vector<Report>& v6,
                       const std::string& attacker4, const std::string& attacker6) {
    for (const Report& r : v4) EXPECT_EQ(r.hacker, attacker4);
    for (const Report& r : v6) EXPECT_EQ(r.hacker, attacker6);
    // The SYN scan's one report names whichever port nmap probed first.
    const auto normalised = [&attacker4](const std::vector<Report>& reports) {
        std::multiset<std::tuple<std::string, std::string, int>> seen;
        for (auto [type, hacker, port] : Seen(reports)) {
            seen.emplace(type, attacker4, type == "TCP port scanning" && port < 2000 ? 0 : port);
        }
        return seen;
    };
    EXPECT_EQ(normalised(v6), normalised(v4));
}

// The same attacks over IPv4 and over IPv6 give the same reports, the
// attacker named in its own family, and Back Orifice peers are answered over
// IPv6. Each attack family runs over IPv4 and then over IPv6 and the two are
// compared at once, after the monitor's output has come to rest, so that a
// report that comes late is not counted with the next run and a difference
// names its family. A cooked capture (tcpdump -i any) of the same traffic,
// played back, gives the same reports as the Ethernet capture of it.
TEST_F(LiveMonitor, Ipv6AttacksAreReportedAsOverIpv4) {
    StartLab(89);
    if (IsSkipped()) return;
    StartMonitor();
    pid_t ethernet = StartDump(name_ + "-s", "ethernet.pcap");
    pid_t cooked = StartDump("any", "cooked.pcap", "not host 127.0.0.1 and not host ::1");
    pid_t answers = 0;
    {
        fs::path dir = work_.path() / "dump-answers";
        fs::create_directories(dir);
        answers =
            Spawn({"ip", "netns", "exec", name_ + "-a", "tcpdump", "-i", name_ + "-a", "-U", "-w",
                   (work_.path() / "answers.pcap").string(), "udp and src host " + Station6()},
                  dir);
        for (int i = 0; i < 100 && ReadFile(dir / "stderr").find("listening") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The reports so far, once no line has come for 400 ms (at most 5 s).
    const auto reportsAtRest = [this] {
        std::string seen = Output();
        for (int quiet = 0, i = 0; quiet < 8 && i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string now = Output();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        return Reports(seen);
    };
    const std::pair<const char*, const char*> families[] = {
        {"scans", "scans6"}, {"netbus", "netbus6"}, {"backorifice", "backorifice6"}};
    std::size_t overIpv4 = 0;
    for (const auto& [v4Part, v6Part] : families) {
        SCOPED_TRACE(v4Part);
        const std::size_t start = reportsAtRest().size();
        Attack(v4Part);
        const std::vector<Report> afterV4 = reportsAtRest();
        Attack(v6Part);
        const std::vector<Report> afterV6 = reportsAtRest();
        const std::vector<Report> v4(afterV4.begin() + static_cast<long>(start), afterV4.end());
        const std::vector<Report> v6(afterV6.begin() + static_cast<long>(afterV4.size()),
                                     afterV6.end());
        EXPECT_FALSE(v4.empty());
        ExpectSameReports(v4, v6, Attacker(), Attacker6());
        overIpv4 += v4.size();
    }
    StopMonitor();
    StopDump(ethernet);
    StopDump(cooked);
    StopDump(answers);

    const std::vector<Report> all = Reports(Output());
    ASSERT_GT(overIpv4, 40u) << Output();

    int deciphered = 0;
    for (const auto& payload :
         UdpPayloadsFrom((work_.path() / "answers.pcap").string(), Station6())) {
        if (Decipher(payload.data(), payload.size(), kNoPasswordSeed).rfind("*!*QWTY?", 0) == 0) {
            ++deciphered;
        }
    }
    EXPECT_GE(deciphered, 3);

    // The recordings played back: the cooked one needs no station address.
    WorkFolder replay;
    const Outcome fromEthernet = RunProgram(
        {kMonitor, "--read", (work_.path() / "ethernet.pcap").string(), "--station", StationMac()},
        replay.path());
    const Outcome fromCooked =
        RunProgram({kMonitor, "--read", (work_.path() / "cooked.pcap").string()}, replay.path());
    ASSERT_EQ(fromEthernet.exitCode, 0) << fromEthernet.err;
    ASSERT_EQ(fromCooked.exitCode, 0) << fromCooked.err;
    const std::vector<Report> played = Reports(fromEthernet.out);
    const std::vector<Report> playedCooked = Reports(fromCooked.out);
    ASSERT_EQ(played.size(), all.size());
    ASSERT_EQ(playedCooked.size(), played.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(std::tie(played[i].type, played[i].hacker, played[i].sourcePort,
                           played[i].destinationPort),
                  std::tie(all[i].type, all[i].hacker, all[i].sourcePort, all[i].destinationPort));
        EXPECT_EQ(std::tie(playedCooked[i].type, playedCooked[i].hacker, playedCooked[i].sourcePort,
                           playedCooked[i].destinationPort),
                  std::tie(played[i].type, played[i].hacker, played[i].sourcePort,
                           played[i].destinationPort));
    }
}

// Scans whose SYNs carry more than SYN, or come in fragments, are reported
// like the plain SYN scan: a connect scan from a stack with ECN on gives the
// plain connect scan's reports, SYN+ECE probes and nmap -f the SYN scan's.
TEST_F(LiveMonitor, EcnAndFragmentedScansAreReportedLikeThePlainOnes) {
    StartLab(90);
    if (IsSkipped()) return;
    StartMonitor();
    auto reportsOf = [&](const std::string& part) {
        const std::size_t before = Reports(Output()).size();
        Attack(part);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<Report> all = Reports(Output());
        return std::vector<Report>(all.begin() + static_cast<long>(before), all.end());
    };
    const std::vector<Report> plain = reportsOf("scans");
    const std::vector<Report> ecn = reportsOf("ecn");
    const std::vector<Report> synEce = reportsOf("synece");
    const std::vector<Report> fragments = reportsOf("fragments");
    StopMonitor();

    auto count = [](const std::vector<Report>& reports, int low, int high) {
        int n = 0;
        for (const Report& r : reports) {
            EXPECT_EQ(r.type, "TCP port scanning");
            n += r.destinationPort >= low && r.destinationPort <= high;
        }
        return n;
    };
    const int plainSyn = count(plain, 1000, 1040);
    const int plainConnect = count(plain, 2000, 2040);
    ASSERT_GE(plainSyn, 1) << Output();
    EXPECT_EQ(plainConnect, 41);
    EXPECT_EQ(count(ecn, 2000, 2040), plainConnect);
    EXPECT_EQ(ecn.size(), static_cast<std::size_t>(plainConnect));
    EXPECT_EQ(count(synEce, 1000, 1040), plainSyn);
    EXPECT_EQ(synEce.size(), static_cast<std::size_t>(plainSyn));
    EXPECT_EQ(count(fragments, 1000, 1040), plainSyn);
    EXPECT_EQ(fragments.size(), static_cast<std::size_t>(plainSyn));
    for (const auto* part : {&ecn, &synEce, &fragments}) {
        for (const Report& r : *part) EXPECT_EQ(r.hacker, Attacker());
    }
}

// The log file's folder made read-only, then writable again, while
// monitoring: each record that can't be written gives "Unable to open
// vellox.log" after its entry, and nothing else is lost. The folder is a small
// file system of the monitor's own, so that root meets a real refusal.

}  // namespace
