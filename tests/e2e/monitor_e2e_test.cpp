// vellox-monitor as a program: its command line, the shipped sample capture,
// and live capture on a veth pair while real tools attack from the other
// namespace. Every packet stays inside the namespaces the tests create.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/program_run.h"
#include "fakes/held_lock.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kSource = VELLOX_SOURCE_DIR;
const std::string kMonitor = VELLOX_MONITOR_PROGRAM;
const std::string kLab = kSource + "/tests/e2e/lab.sh";
const std::string kAttacks = kSource + "/tests/e2e/attacks.sh";
const std::string kSample = kSource + "/tests/fixtures/sample/attacks.pcap";
const std::string kSampleStation = "02:00:0a:c8:4d:02";

// --- the command line (no root needed)

// An empty capture file of `dataLink`.
void WriteEmptyCapture(const fs::path& path, int dataLink) {
    pcap_t* dead = pcap_open_dead(dataLink, 65535);
    pcap_dump_close(pcap_dump_open(dead, path.c_str()));
    pcap_close(dead);
}

TEST(MonitorCommandLine, BadInputEndsWithCodeTwoAndOneLine) {
    WorkFolder work;
    std::ofstream(work.path() / "notes.txt") << "hello\n";
    WriteEmptyCapture(work.path() / "radio.pcap", DLT_IEEE802_11_RADIO);
    WriteEmptyCapture(work.path() / "raw.pcap", DLT_RAW);
    const std::string station = "02:00:00:00:00:01";
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {{"--read", (work.path() / "missing.pcap").string(), "--station", station},
         "No such file or directory"},
        {{"--read", (work.path() / "notes.txt").string(), "--station", station},
         "not a capture file"},
        {{"--read", work.path().string(), "--station", station}, "not a capture file"},
        {{"--read", (work.path() / "radio.pcap").string()},
         "frames of link type IEEE802_11_RADIO cannot be decoded"},
        {{"--read", (work.path() / "raw.pcap").string(), "--station", station},
         "name its addresses with --station-ip ADDRESS"},
        {{"--read", kSample, "--station-ip", "10.200.77"}, "bad IP address \"10.200.77\""},
        {{"--interface", "lo", "--station-ip", "::1"}, "--station-ip goes with --read only"},
        {{"--read", kSample, "--station", "02:00:00:00:00"}, "bad MAC address"},
        {{"--read", kSample, "--station", "02:00-00:00:00:01"}, "bad MAC address"},
        {{"--read", kSample}, "an Ethernet capture needs --station MAC or --station-ip ADDRESS"},
        {{"--read", kSample, "--station", station, "--verbose"}, "unknown option \"--verbose\""},
        {{"--interface", "lo", "--read", kSample, "--station", station}, "either"},
        {{}, "either"},
        {{"--read"}, "--read needs a value"},
        {{"--read", kSample, "--station", station, "--window-socket", "w"},
         "--window-socket goes with one --interface"},
        {{"--interface", "a", "--interface", "b", "--window-socket", "w"},
         "--window-socket goes with one --interface"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kMonitor};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome outcome = RunProgram(argv, work.path());
        EXPECT_EQ(outcome.exitCode, 2) << c.errorPart;
        EXPECT_NE(outcome.err.find(c.errorPart), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
    Outcome help = RunProgram({kMonitor, "--help"}, work.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind(
                  "usage: vellox-monitor --read FILE [--station MAC] [--station-ip ADDRESS]...", 0),
              0u);
}

TEST(MonitorCommandLine, LiveStartUpFailurePrintsItsBoxAndEndsWithCodeOne) {
    VELLOX_NEED_LOOPBACK_772();
    WorkFolder work;
    Outcome outcome = RunProgram({kMonitor, "--interface", "lo"}, work.path());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Error: Error binding adapter # 50."), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.out.find("lo is not an Ethernet adapter"), std::string::npos);
}

// Runs the monitor on the sample with a profile of its own (`settings`, the
// lines of the "Settings" section), in UTC.
Outcome RunSample(const WorkFolder& work, const std::string& settings) {
    const fs::path profile = work.path() / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << settings;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (work.path() / "config").string(),
                                          "TZ=UTC"};
    Outcome outcome;
    outcome.exitCode = Reap(
        Spawn({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path(), env), 60);
    outcome.out = ReadFile(work.path() / "stdout");
    outcome.err = ReadFile(work.path() / "stderr");
    return outcome;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
}

TEST(MonitorSample, ShippedCaptureGivesTheAttacksItHolds) {
    WorkFolder work;
    Outcome outcome = RunSample(work, "ReportLimit=0\n");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::istringstream lines(outcome.out);
    std::vector<std::string> first(9);
    for (std::string& line : first) std::getline(lines, line);
    EXPECT_EQ(first,
              (std::vector<std::string>{
                  "Vellox v.1.8 build 0702", "Back Orifice and NetBus protection.", "",
                  "Adapter name: attacks.pcap", "Current network address: 02-00-0a-c8-4d-02", "",
                  "Starting network monitoring", "Allocated 23220 bytes for buffer", ""}));

    // What the capture holds, read from it with tcpdump, first over IPv4 and
    // then the same over IPv6: nmap's SYN scan of ports 1000-1040 from one
    // source port (so only the first refusal, of 1025, is new), its connect
    // scan of 2000-2040, three "NetBus 1.70" banners to -sV's probes and four
    // Back Orifice pings, in this order.
    const char* const kScan = "TCP port scanning";
    const char* const kNetBus = "Attention! NetBus 1.x intrusion";
    const char* const kBo = "Back Orifice scanning";
    const char* const kV4 = "10.200.77.1";
    const char* const kV6 = "fd00:200:77::1";
    const struct {
        const char* type;
        const char* hacker;
        int first;
        int second;
    } expected[] = {
        {kScan, kV4, 61235, 1025},    {kScan, kV4, 48664, 2016},    {kScan, kV4, 60960, 2022},
        {kScan, kV4, 57654, 2037},    {kScan, kV4, 38174, 2017},    {kScan, kV4, 58562, 2020},
        {kScan, kV4, 57442, 2001},    {kScan, kV4, 51218, 2009},    {kScan, kV4, 46436, 2021},
        {kScan, kV4, 40752, 2003},    {kScan, kV4, 42056, 2025},    {kScan, kV4, 42728, 2010},
        {kScan, kV4, 51186, 2011},    {kScan, kV4, 35716, 2039},    {kScan, kV4, 43428, 2008},
        {kScan, kV4, 49368, 2018},    {kScan, kV4, 39734, 2000},    {kScan, kV4, 39170, 2015},
        {kScan, kV4, 57188, 2024},    {kScan, kV4, 40914, 2007},    {kScan, kV4, 44610, 2013},
        {kScan, kV4, 50492, 2012},    {kScan, kV4, 34580, 2027},    {kScan, kV4, 45840, 2033},
        {kScan, kV4, 42378, 2035},    {kScan, kV4, 38652, 2002},    {kScan, kV4, 33500, 2023},
        {kScan, kV4, 33338, 2029},    {kScan, kV4, 50486, 2005},    {kScan, kV4, 33204, 2006},
        {kScan, kV4, 42126, 2036},    {kScan, kV4, 46354, 2019},    {kScan, kV4, 48942, 2032},
        {kScan, kV4, 41562, 2026},    {kScan, kV4, 39120, 2038},    {kScan, kV4, 37202, 2028},
        {kScan, kV4, 38640, 2034},    {kScan, kV4, 49660, 2030},    {kScan, kV4, 39282, 2040},
        {kScan, kV4, 40926, 2004},    {kScan, kV4, 35718, 2031},    {kScan, kV4, 57326, 2014},
        {kNetBus, kV4, 12345, 50808}, {kNetBus, kV4, 12345, 50812}, {kNetBus, kV4, 12345, 50816},
        {kBo, kV4, 51426, 31337},     {kBo, kV4, 51428, 31337},     {kBo, kV4, 40439, 31337},
        {kBo, kV4, 59045, 31337},     {kScan, kV6, 62177, 1025},    {kScan, kV6, 39326, 2003},
        {kScan, kV6, 52774, 2002},    {kScan, kV6, 38482, 2020},    {kScan, kV6, 34778, 2035},
        {kScan, kV6, 36104, 2015},    {kScan, kV6, 41778, 2008},    {kScan, kV6, 47022, 2039},
        {kScan, kV6, 40446, 2021},    {kScan, kV6, 54014, 2005},    {kScan, kV6, 43974, 2006},
        {kScan, kV6, 44396, 2001},    {kScan, kV6, 34482, 2013},    {kScan, kV6, 44042, 2032},
        {kScan, kV6, 60952, 2034},    {kScan, kV6, 59904, 2019},    {kScan, kV6, 44182, 2029},
        {kScan, kV6, 46860, 2023},    {kScan, kV6, 42654, 2012},    {kScan, kV6, 54650, 2011},
        {kScan, kV6, 40632, 2027},    {kScan, kV6, 39108, 2036},    {kScan, kV6, 39398, 2007},
        {kScan, kV6, 60068, 2000},    {kScan, kV6, 45658, 2016},    {kScan, kV6, 50578, 2004},
        {kScan, kV6, 38138, 2024},    {kScan, kV6, 53236, 2030},    {kScan, kV6, 58862, 2037},
        {kScan, kV6, 57626, 2017},    {kScan, kV6, 35392, 2038},    {kScan, kV6, 32790, 2009},
        {kScan, kV6, 59928, 2018},    {kScan, kV6, 33868, 2028},    {kScan, kV6, 40264, 2025},
        {kScan, kV6, 52016, 2010},    {kScan, kV6, 60426, 2014},    {kScan, kV6, 45890, 2031},
        {kScan, kV6, 36654, 2040},    {kScan, kV6, 48222, 2026},    {kScan, kV6, 43772, 2022},
        {kScan, kV6, 41880, 2033},    {kNetBus, kV6, 12345, 49910}, {kNetBus, kV6, 12345, 49918},
        {kNetBus, kV6, 12345, 49926}, {kBo, kV6, 33095, 31337},     {kBo, kV6, 33097, 31337},
        {kBo, kV6, 56711, 31337},     {kBo, kV6, 49814, 31337},
    };
    const std::vector<Report> reports = Reports(outcome.out);
    ASSERT_EQ(reports.size(), std::size(expected));
    int scans = 0, netbus = 0, backOrifice = 0, overIpv6 = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& r = reports[i];
        SCOPED_TRACE("report " + std::to_string(i + 1));
        EXPECT_EQ(r.type, expected[i].type);
        EXPECT_EQ(r.hacker, expected[i].hacker);
        EXPECT_EQ(r.host, "");  // no look-ups without --resolve
        EXPECT_EQ(r.sourcePort, expected[i].first);
        EXPECT_EQ(r.destinationPort, expected[i].second);
        scans += r.type == kScan;
        netbus += r.type == kNetBus;
        backOrifice += r.type == kBo;
        overIpv6 += r.hacker == kV6;
    }
    EXPECT_EQ(scans, 2 * 42);
    EXPECT_EQ(netbus, 2 * 3);
    EXPECT_EQ(backOrifice, 2 * 4);
    EXPECT_EQ(overIpv6, 49);
    // The same records are in the log file of the current folder.
    const std::string log = ReadFile(work.path() / "vellox.log");
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')),
              5 * Reports(outcome.out, true).size());
    // Each report has the time its frame was captured (the capture runs from
    // 18 Dec 2026 19:52:19 to 19:52:43 UTC, as tcpdump -tttt shows), not the
    // time of the replay.
    for (const std::string& time : LinesStartingWith(outcome.out, "Time: ")) {
        EXPECT_TRUE(time >= "Time: Fri Dec 18 19:52:19 2026" &&
                    time <= "Time: Fri Dec 18 19:52:43 2026 [GMT +00:00]")
            << time;
    }
}

// With the default limit (10 reports of a type a second) the scan's busiest
// capture second shows 10 reports, the next second leads with the one
// source held back, and a summary counts the rest; file and output agree.
TEST(MonitorSample, ReportLimitHoldsBackAndCountsInCaptureSeconds) {
    WorkFolder work;
    Outcome outcome = RunSample(work, "");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::map<std::string, int> scansPerSecond;
    std::istringstream lines(outcome.out);
    std::string line, type;
    while (std::getline(lines, line)) {
        if (line.rfind("Type of attack: ", 0) == 0) type = line.substr(16);
        if (line.rfind("Time: ", 0) == 0 && type == "TCP port scanning") {
            ++scansPerSecond[line];
        }
        if (line.rfind("Reports held back: ", 0) == 0) type.clear();
    }
    for (const auto& [second, count] : scansPerSecond) EXPECT_LE(count, 10) << second;
    const std::vector<std::string> held = LinesStartingWith(outcome.out, "Reports held back: ");
    ASSERT_FALSE(held.empty()) << outcome.out;
    EXPECT_NE(held.front().find(" of TCP port scanning from 1 source"), std::string::npos)
        << held.front();
    const std::string log = ReadFile(work.path() / "vellox.log");
    EXPECT_EQ(LinesStartingWith(log, "Reports held back: ").size(), held.size());
    EXPECT_EQ(LinesStartingWith(log, "Type of attack: ").size(),
              Reports(outcome.out, true).size());
}

// The sample's frames in other framings, written as libpcap writes them:
// behind one 802.1Q tag, behind an 802.1ad and an 802.1Q tag, under a Linux
// cooked header (both versions, the packet type from the hardware
// addresses), and as raw IP with the station's addresses given. Each gives
// exactly the reports of the Ethernet original.
TEST(MonitorSample, TaggedCookedAndRawFramingsGiveTheSameReports) {
    WorkFolder work;
    const Outcome original =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    ASSERT_EQ(original.exitCode, 0);
    const std::vector<Report> expected = Reports(original.out);
    ASSERT_EQ(expected.size(), 98u);

    std::vector<std::pair<pcap_pkthdr, std::vector<std::uint8_t>>> frames;
    {
        char errors[PCAP_ERRBUF_SIZE];
        pcap_t* handle = pcap_open_offline(kSample.c_str(), errors);
        ASSERT_NE(handle, nullptr) << errors;
        pcap_pkthdr* header;
        const u_char* data;
        while (pcap_next_ex(handle, &header, &data) == 1) {
            frames.emplace_back(*header, std::vector<std::uint8_t>(data, data + header->caplen));
        }
        pcap_close(handle);
    }
    const std::uint8_t station[6] = {0x02, 0x00, 0x0a, 0xc8, 0x4d, 0x02};
    auto packetType = [&](const std::vector<std::uint8_t>& f) -> std::uint8_t {
        if (std::equal(f.begin() + 6, f.begin() + 12, station)) return 4;  // outgoing
        if (std::equal(f.begin(), f.begin() + 6, station)) return 0;       // to this host
        if (f[0] == 0xFF) return 1;                                        // broadcast
        return (f[0] & 1) ? 2 : 3;                                         // multicast, other host
    };
    struct Variant {
        const char* name;
        int dataLink;
        std::vector<std::string> stationArgs;
        std::vector<std::uint8_t> (*make)(const std::vector<std::uint8_t>&, std::uint8_t);
    } variants[] = {
        {"one tag",
         DLT_EN10MB,
         {"--station", kSampleStation},
         [](const std::vector<std::uint8_t>& f, std::uint8_t) {
             std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
             out.insert(out.end(), {0x81, 0x00, 0x00, 0x64});
             out.insert(out.end(), f.begin() + 12, f.end());
             return out;
         }},
        {"two tags",
         DLT_EN10MB,
         {"--station", kSampleStation},
         [](const std::vector<std::uint8_t>& f, std::uint8_t) {
             std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
             out.insert(out.end(), {0x88, 0xA8, 0x00, 0x0A, 0x81, 0x00, 0x00, 0x64});
             out.insert(out.end(), f.begin() + 12, f.end());
             return out;
         }},
        {"cooked",
         DLT_LINUX_SLL,
         {},
         [](const std::vector<std::uint8_t>& f, std::uint8_t type) {
             std::vector<std::uint8_t> out = {0, type, 0, 1, 0, 6};
             out.insert(out.end(), f.begin() + 6, f.begin() + 12);
             out.insert(out.end(), {0, 0});
             out.insert(out.end(), f.begin() + 12, f.end());
             return out;
         }},
        {"cooked v2",
         DLT_LINUX_SLL2,
         {},
         [](const std::vector<std::uint8_t>& f, std::uint8_t type) {
             std::vector<std::uint8_t> out(f.begin() + 12, f.begin() + 14);
             out.insert(out.end(), {0, 0, 0, 0, 0, 2, 0, 1, type, 6});
             out.insert(out.end(), f.begin() + 6, f.begin() + 12);
             out.insert(out.end(), {0, 0});
             out.insert(out.end(), f.begin() + 14, f.end());
             return out;
         }},
        {"raw IP",
         DLT_RAW,
         {"--station-ip", "10.200.77.2", "--station-ip", "fd00:200:77::2"},
         [](const std::vector<std::uint8_t>& f, std::uint8_t) {
             const bool ip = (f[12] == 0x08 && f[13] == 0x00) || (f[12] == 0x86 && f[13] == 0xDD);
             return ip ? std::vector<std::uint8_t>(f.begin() + 14, f.end())
                       : std::vector<std::uint8_t>{};
         }},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path path = work.path() / "reframed.pcap";
        pcap_t* dead = pcap_open_dead(v.dataLink, 262144);
        pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
        for (const auto& [header, frame] : frames) {
            const std::vector<std::uint8_t> out = v.make(frame, packetType(frame));
            if (out.empty()) continue;
            pcap_pkthdr written = header;
            written.caplen = static_cast<bpf_u_int32>(out.size());
            written.len = header.len + static_cast<bpf_u_int32>(out.size()) -
                          static_cast<bpf_u_int32>(frame.size());
            pcap_dump(reinterpret_cast<u_char*>(dumper), &written, out.data());
        }
        pcap_dump_close(dumper);
        pcap_close(dead);
        std::vector<std::string> argv = {kMonitor, "--read", path.string()};
        argv.insert(argv.end(), v.stationArgs.begin(), v.stationArgs.end());
        const Outcome outcome = RunProgram(argv, work.path());
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::vector<Report> reports = Reports(outcome.out);
        ASSERT_EQ(reports.size(), expected.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(std::tie(reports[i].type, reports[i].hacker, reports[i].sourcePort,
                               reports[i].destinationPort),
                      std::tie(expected[i].type, expected[i].hacker, expected[i].sourcePort,
                               expected[i].destinationPort))
                << "report " << i + 1;
        }
    }
}

// The sample through a FIFO, written in small pieces with pauses, and
// through standard input: the same output as from the file, in one pass.
TEST(MonitorSample, FifoAndStandardInputAreReadInOnePass) {
    WorkFolder work;
    const Outcome fromFile =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    ASSERT_EQ(fromFile.exitCode, 0);
    auto sameReports = [&](const std::string& out) {
        const std::vector<Report> a = Reports(fromFile.out), b = Reports(out);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].type, b[i].type);
            EXPECT_EQ(a[i].hacker, b[i].hacker);
            EXPECT_EQ(a[i].sourcePort, b[i].sourcePort);
            EXPECT_EQ(a[i].destinationPort, b[i].destinationPort);
        }
    };

    const fs::path fifo = work.path() / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t monitor = Spawn({kMonitor, "--read", fifo.string(), "--station", kSampleStation},
                          work.path(), {"XDG_CONFIG_HOME=" + (work.path() / "config").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // waiting for a writer
    {
        const std::string bytes = ReadFile(kSample);
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
            ASSERT_EQ(write(writer, bytes.data() + at, n), static_cast<ssize_t>(n));
            if (at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        close(writer);
    }
    EXPECT_EQ(Reap(monitor, 30), 0) << ReadFile(work.path() / "stderr");
    const std::string fifoOut = ReadFile(work.path() / "stdout");
    EXPECT_NE(fifoOut.find("Adapter name: capture.fifo"), std::string::npos);
    sameReports(fifoOut);

    pid_t fromStdin = Spawn({kMonitor, "--read", "-", "--station", kSampleStation}, work.path(),
                            {"XDG_CONFIG_HOME=" + (work.path() / "config").string()}, kSample);
    EXPECT_EQ(Reap(fromStdin, 30), 0) << ReadFile(work.path() / "stderr");
    const std::string stdinOut = ReadFile(work.path() / "stdout");
    EXPECT_NE(stdinOut.find("Adapter name: standard input"), std::string::npos);
    sameReports(stdinOut);
}

// A stop request while the FIFO has no writer yet, and while a writer has
// gone quiet: the monitor ends at once, with code 1 (not read to the end).
// A frame that has arrived is handed on at once, not when more follow.
TEST(MonitorSample, StopRequestEndsAWaitForTheWriter) {
    WorkFolder work;
    const fs::path fifo = work.path() / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t monitor = Spawn({kMonitor, "--read", fifo.string(), "--station", kSampleStation},
                          work.path(), {"XDG_CONFIG_HOME=" + (work.path() / "config").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(monitor, SIGTERM);
    EXPECT_EQ(Reap(monitor, 5), 1);
    EXPECT_NE(ReadFile(work.path() / "stderr").find("stopped while waiting"), std::string::npos);

    monitor = Spawn({kMonitor, "--read", fifo.string(), "--station", kSampleStation}, work.path());
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes = ReadFile(kSample);
    // The file header, the record of the first NetBus banner, and half a record.
    std::string head = bytes.substr(0, 24);
    for (std::size_t at = 24; at + 16 <= bytes.size();) {
        std::uint32_t caplen;
        std::memcpy(&caplen, &bytes[at + 8], 4);
        const std::string record = bytes.substr(at, 16 + caplen);
        if (record.find("NetBus 1.70") != std::string::npos) {
            head += record;
            break;
        }
        at += 16 + caplen;
    }
    ASSERT_GT(head.size(), 24u);
    head += bytes.substr(24, 20);
    ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    for (int i = 0;
         i < 150 && ReadFile(work.path() / "stdout").find("Type of attack") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(
        ReadFile(work.path() / "stdout").find("Type of attack: Attention! NetBus 1.x intrusion"),
        std::string::npos);
    kill(monitor, SIGINT);
    EXPECT_EQ(Reap(monitor, 5), 1);
    close(writer);
    // A stop is no fault of the capture.
    EXPECT_EQ(ReadFile(work.path() / "stdout").find("Read failed"), std::string::npos);
}

// A capture that turns out unreadable part way: what came before is
// reported, then the reason, and the exit code is 2.
TEST(MonitorSample, CaptureUnreadablePartWayEndsWithCodeTwo) {
    WorkFolder work;
    const std::string bytes = ReadFile(kSample);
    const Outcome whole =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    // A record cut off at the end.
    std::ofstream(work.path() / "cut.pcap", std::ios::binary) << bytes.substr(0, bytes.size() - 7);
    // A record that claims more bytes than any link carries (a broken file).
    std::string huge = bytes;
    const std::uint32_t caplen = 0x7FFFFFFF;
    std::memcpy(&huge[24 + 8], &caplen, 4);  // the first record's captured length
    std::ofstream(work.path() / "huge.pcap", std::ios::binary) << huge;
    struct Case {
        const char* file;
        bool someReports;
        const char* reasonPart;
    } cases[] = {{"cut.pcap", true, "truncated"}, {"huge.pcap", false, "bigger than"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Outcome outcome = RunProgram(
            {kMonitor, "--read", (work.path() / c.file).string(), "--station", kSampleStation},
            work.path());
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_NE(outcome.out.find("Read failed in BeginReceiving(...). Error #38: "),
                  std::string::npos);
        EXPECT_NE(outcome.out.find(c.reasonPart), std::string::npos) << outcome.out;
        if (c.someReports) {
            EXPECT_GE(Reports(outcome.out).size() + 1, Reports(whole.out).size());
        }
    }
}

// Settings that can't be saved: the run goes on with what can be read and
// says why once. A plain file in the folder's place refuses even root.
TEST(MonitorSample, UnwritableSettingsFolderIsNamedOnceAndTheRunGoesOn) {
    WorkFolder work;
    std::ofstream(work.path() / "config") << "not a folder\n";
    const std::string config = "XDG_CONFIG_HOME=" + (work.path() / "config").string();
    Outcome outcome;
    outcome.exitCode = Reap(
        Spawn({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path(), {config}),
        60);
    outcome.out = ReadFile(work.path() / "stdout");
    outcome.err = ReadFile(work.path() / "stderr");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "vellox-monitor: The settings folder " +
                               (work.path() / "config").string() +
                               "/Brisovan Corp./Vellox can't be written (Not a directory); "
                               "settings changes will not be kept.\n");
    EXPECT_FALSE(Reports(outcome.out).empty());
}

// --- live capture in a lab network (root)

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

class LiveMonitor : public ::testing::Test {
  protected:
    // Each test has its own lab number, so that the suites may run side by side.
    void StartLab(int number) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        if (!vellox::testing::HasProgram("ip")) GTEST_SKIP() << "needs ip (iproute2) in PATH";
        n_ = number;
        // Names unique to this process: other checkouts may run the same suite at once.
        name_ = "vx" + std::to_string(getpid() % 100000) + "e" + std::to_string(number);
        ASSERT_EQ(RunProgram({kLab, "up", name_, std::to_string(n_)}, work_.path()).exitCode, 0);
        labUp_ = true;
        // A profile of its own: answer mode 0 (answer Back Orifice peers).
        fs::path profile = work_.path() / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(profile);
        std::ofstream(profile / "Advanced") << "AnswerMode=0\n";
        // No report limit unless a test is about the limit: each test counts
        // every report of its attacks.
        std::ofstream(profile / "Settings") << "ReportLimit=" << reportLimit_ << "\n";
    }
    void TearDown() override {
        if (monitor_ > 0) {
            kill(monitor_, SIGKILL);
            waitpid(monitor_, nullptr, 0);
        }
        if (labUp_) RunProgram({kLab, "down", name_}, work_.path());
    }

    std::string Attacker() const { return "10.200." + std::to_string(n_) + ".1"; }
    int reportLimit_ = 0;
    std::string Station() const { return "10.200." + std::to_string(n_) + ".2"; }
    std::string Attacker6() const { return "fd00:200:" + std::to_string(n_) + "::1"; }
    std::string Station6() const { return "fd00:200:" + std::to_string(n_) + "::2"; }
    std::string StationMac() const {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:00:0a:c8:%02x:02", n_);
        return mac;
    }
    // tcpdump in the station's namespace on `interface` ("any": cooked) into
    // `file` of the work folder, running once this returns.
    pid_t StartDump(const std::string& interface, const std::string& file,
                    const std::string& filter = "") {
        fs::path dir = work_.path() / ("dump-" + file);
        fs::create_directories(dir);
        std::vector<std::string> argv = {
            "ip", "netns",   "exec", name_ + "-s", "tcpdump",
            "-i", interface, "-U",   "-w",         (work_.path() / file).string()};
        if (!filter.empty()) argv.push_back(filter);
        pid_t dump = Spawn(argv, dir);
        for (int i = 0; i < 100 && ReadFile(dir / "stderr").find("listening") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return dump;
    }
    static void StopDump(pid_t dump) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(dump, SIGINT);
        Reap(dump, 5);
    }
    std::string Output() { return ReadFile(monitorDir_ / "stdout"); }

    // vellox-monitor on the station's side; returns once it is receiving.
    // `setup`, when given, is a shell command run first in a mount namespace
    // of the monitor's own (ending in the folder the monitor is to work in);
    // `options` follow the interface.
    void StartMonitor(const std::string& setup = "", const std::vector<std::string>& options = {}) {
        monitorDir_ = work_.path() / "monitor";
        fs::create_directories(monitorDir_);
        config_ = "XDG_CONFIG_HOME=" + (work_.path() / "config").string();
        std::vector<std::string> argv = {"ip", "netns", "exec", name_ + "-s"};
        if (setup.empty()) {
            argv.insert(argv.end(), {kMonitor, "--interface", name_ + "-s"});
        } else {
            argv.insert(argv.end(),
                        {"unshare", "-m", "--propagation", "private", "sh", "-c",
                         setup + " && exec \"$0\" --interface \"$@\"", kMonitor, name_ + "-s"});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        monitor_ = Spawn(argv, monitorDir_, {config_});
        for (int i = 0; i < 200; ++i) {
            if (Output().find("Allocated 23220 bytes for buffer") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "monitor did not start: " << Output() << ReadFile(monitorDir_ / "stderr");
    }
    // SIGTERM is the stop request; the monitor must end by itself with
    // `expected`: 0, or 3 when records could not be written.
    void StopMonitor(int expected = 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last frames in
        kill(monitor_, SIGTERM);
        int code = Reap(monitor_, 10);
        monitor_ = 0;
        EXPECT_EQ(code, expected) << ReadFile(monitorDir_ / "stderr") << Output();
    }
    void Attack(const std::string& part) {
        Outcome outcome = RunProgram({kAttacks, name_, std::to_string(n_), part}, work_.path(), 90);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // The kernel hands the frames over a block at a time (every 20 ms at
        // the latest): the reports of the last ones follow the tool's end.
        std::string before = Output();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string now = Output();
            if (now == before) break;
            before = std::move(now);
        }
    }
    long ResidentKilobytes() {
        std::ifstream status("/proc/" + std::to_string(monitor_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

    WorkFolder work_;
    fs::path monitorDir_;
    std::string config_;
    std::string name_;
    int n_ = 0;
    bool labUp_ = false;
    pid_t monitor_ = 0;
};

const std::vector<std::string> kLiveStartUp(std::string name) {
    return {"Vellox v.1.8 build 0702", "Back Orifice and NetBus protection.", "",
            "Adapter name: " + name};
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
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

    std::vector<std::string> lines = SplitLines(Output());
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
    const std::vector<std::string> lines = SplitLines(Output());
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
TEST_F(LiveMonitor, LogFolderThatTurnsReadOnlyLosesOnlyTheRecordsMeanwhile) {
    VELLOX_NEED_PROGRAMS("nmap");
    StartLab(86);
    if (IsSkipped()) return;
    StartMonitor("mkdir -p logs && mount -t tmpfs -o size=1m tmpfs logs && cd logs");
    const std::string logs = (monitorDir_ / "logs").string();
    const fs::path log = "/proc/" + std::to_string(monitor_) + "/cwd/vellox.log";
    auto remount = [&](const std::string& mode) {
        ASSERT_EQ(RunProgram({"nsenter", "-t", std::to_string(monitor_), "-m", "mount", "-o",
                              "remount," + mode, logs},
                             work_.path())
                      .exitCode,
                  0);
    };
    auto records = [&] {
        const std::string text = ReadFile(log);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 5;
    };
    auto refusals = [&] {
        const std::string out = Output();
        std::size_t count = 0;
        for (std::size_t at = out.find("Unable to open vellox.log\n"); at != std::string::npos;
             at = out.find("Unable to open vellox.log\n", at + 1)) {
            ++count;
        }
        return count;
    };

    Attack("scans");
    const std::size_t first = Reports(Output(), true).size();
    ASSERT_GT(first, 0u) << Output();
    EXPECT_EQ(records(), first);
    EXPECT_EQ(refusals(), 0u);

    remount("ro");
    Attack("scans");
    const std::size_t second = Reports(Output(), true).size() - first;
    EXPECT_GT(second, 0u);
    EXPECT_EQ(refusals(), second);
    EXPECT_EQ(records(), first);

    remount("rw");
    Attack("scans");
    const std::size_t third = Reports(Output(), true).size() - first - second;
    EXPECT_GT(third, 0u);
    EXPECT_EQ(records(), first + third);
    EXPECT_EQ(refusals(), second);
    StopMonitor(3);  // the records refused meanwhile are lost
}

// A spoofed SYN flood against a closed port (every refusal looks like a new
// scanner) with a real connect scan in its middle, at the default limit of
// 10 reports a second: the scanner is reported, at most 10 flood reports a
// second come through, summaries count the rest, and the memory stays small.
TEST_F(LiveMonitor, SpoofedFloodDoesNotHideARealScan) {
    reportLimit_ = 10;
    StartLab(88);
    if (IsSkipped()) return;
    if (RunProgram({"sh", "-c", "command -v hping3"}, work_.path()).exitCode != 0) {
        GTEST_SKIP() << "needs hping3";
    }
    StartMonitor();
    Attack("flood");
    const long resident = ResidentKilobytes();
    StopMonitor();
    const std::string out = Output();
    const std::vector<Report> reports = Reports(out, true);
    int fromScanner = 0;
    for (const Report& r : reports) {
        if (r.hacker == Attacker()) ++fromScanner;
    }
    EXPECT_GT(fromScanner, 0) << "the scan was not reported";
    // The limit is per type: count the times of the flood's type only (the
    // scanner's scan records are a type of their own, limited on their own).
    std::map<std::string, int> perSecond;
    bool floodType = false;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("Type of attack: ", 0) == 0) {
            floodType = line == "Type of attack: TCP port scanning";
        } else if (line.rfind("Reports held back: ", 0) == 0) {
            floodType = line.find(" of TCP port scanning from ") != std::string::npos;
        } else if (line.rfind("Time: ", 0) == 0 && floodType) {
            ++perSecond[line];
        }
    }
    std::int64_t heldBack = 0;
    for (const std::string& line : SplitLines(out)) {
        long long count = 0;
        if (std::sscanf(line.c_str(), "Reports held back: %lld", &count) == 1) heldBack += count;
    }
    EXPECT_GT(heldBack, 1000);
    // A flood second's time is on its 10 reports, on the 10 held back that
    // lead the next second, and on its summary.
    for (const auto& [second, count] : perSecond) EXPECT_LE(count, 21) << second;
    const std::string log = ReadFile(monitorDir_ / "vellox.log");
    std::size_t records = 0;
    for (std::size_t at = log.find("Type of attack: "); at != std::string::npos;
         at = log.find("Type of attack: ", at + 1)) {
        ++records;
    }
    EXPECT_EQ(records, reports.size());
    EXPECT_LT(resident, 64 * 1024) << "kB resident";
    std::printf(
        "flood: %zu reports (%d of the scanner), %lld held back, vellox.log %zu bytes, "
        "%ld kB resident\n",
        reports.size(), fromScanner, static_cast<long long>(heldBack), log.size(), resident);
}

// The log file's folder removed while monitoring: the entries go on, each
// with its "Unable to open vellox.log", and the exit status tells the loss.
TEST_F(LiveMonitor, LogFolderRemovedWhileMonitoring) {
    StartLab(87);
    if (IsSkipped()) return;
    StartMonitor("mkdir -p logs && cd logs");
    fs::remove_all(monitorDir_ / "logs");
    Attack("scans");
    StopMonitor(3);
    const std::vector<std::string> lines = SplitLines(Output());
    std::size_t entries = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Ports: ", 0) != 0) continue;
        ++entries;
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1], "Unable to open vellox.log");
    }
    EXPECT_GT(entries, 0u) << Output();
    EXPECT_EQ(entries, Reports(Output(), true).size());
}

// Another program keeps vellox.log and the JSON file locked for ten seconds
// while scans come in: each is on standard output as it comes, the files get
// every record and event once the locks go, and a stop while they are locked
// again ends the monitor within two seconds, telling what is lost.
TEST_F(LiveMonitor, FilesLockedByAnotherProgramStallNothing) {
    using Clock = std::chrono::steady_clock;
    StartLab(91);
    if (IsSkipped()) return;
    const fs::path folder = work_.path() / "monitor";
    fs::create_directories(folder);
    auto lines = [](const fs::path& path) {
        const std::string text = ReadFile(path);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    auto logLock = std::make_unique<vellox::testing::HeldLock>(folder / "vellox.log");
    auto jsonLock = std::make_unique<vellox::testing::HeldLock>(folder / "events.json");
    const Clock::time_point locked = Clock::now();
    StartMonitor("", {"--json", "events.json"});
    Attack("scans");
    const std::size_t reports = Reports(Output(), true).size();
    ASSERT_GT(reports, 0u) << Output();
    EXPECT_EQ(lines(folder / "vellox.log"), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(10) - (Clock::now() - locked));
    logLock->Release();
    jsonLock->Release();
    for (int i = 0; i < 60 && (lines(folder / "vellox.log") < 5 * reports ||
                               lines(folder / "events.json") < reports);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(lines(folder / "vellox.log"), 5 * reports);
    EXPECT_EQ(lines(folder / "events.json"), reports);

    logLock = std::make_unique<vellox::testing::HeldLock>(folder / "vellox.log");
    jsonLock = std::make_unique<vellox::testing::HeldLock>(folder / "events.json");
    Attack("scans");
    const std::size_t more = Reports(Output(), true).size() - reports;
    ASSERT_GT(more, 0u);
    const Clock::time_point stopped = Clock::now();
    kill(monitor_, SIGTERM);
    const int code = Reap(monitor_, 5);
    monitor_ = 0;
    EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(2000));
    EXPECT_EQ(code, 3);
    EXPECT_NE(ReadFile(folder / "stderr").find("could not be written and are lost"),
              std::string::npos)
        << ReadFile(folder / "stderr");
    EXPECT_EQ(lines(folder / "vellox.log"), 5 * reports);
}

}  // namespace

// Two links into the station, each watched by its own monitor of one run:
// both scanners are reported, and the shared outputs stay whole (every entry
// five lines in a row, every record in vellox.log, every event a line naming
// its interface).
TEST_F(LiveMonitor, SeveralInterfacesAreWatchedIntoOneLog) {
    StartLab(88);
    if (IsSkipped()) return;
    const std::string second = name_ + "t", secondPeer = name_ + "b";
    ASSERT_EQ(
        RunProgram(
            {"sh", "-c",
             "ip link add " + secondPeer + " type veth peer name " + second + " && ip link set " +
                 secondPeer + " netns " + name_ + "-a" + " && ip link set " + second + " netns " +
                 name_ + "-s" + " && ip -n " + name_ + "-a addr add 10.201.88.1/24 dev " +
                 secondPeer + " && ip -n " + name_ + "-s addr add 10.201.88.2/24 dev " + second +
                 " && ip -n " + name_ + "-a link set " + secondPeer + " up" + " && ip -n " + name_ +
                 "-s link set " + second + " up"},
            work_.path())
            .exitCode,
        0);
    monitorDir_ = work_.path() / "monitor";
    fs::create_directories(monitorDir_);
    monitor_ = Spawn({"ip", "netns", "exec", name_ + "-s", kMonitor, "--interface", name_ + "-s",
                      "--interface", second, "--json", "events.json"},
                     monitorDir_, {"XDG_CONFIG_HOME=" + (work_.path() / "config").string()});
    auto started = [&] {
        const std::string out = Output();
        const std::size_t first = out.find("Allocated 23220 bytes for buffer");
        return first != std::string::npos &&
               out.find("Allocated 23220 bytes for buffer", first + 1) != std::string::npos;
    };
    for (int i = 0; i < 200 && !started(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(started()) << Output() << ReadFile(monitorDir_ / "stderr");

    // Both links at once, so that the two monitors report side by side.
    Outcome scans =
        RunProgram({"sh", "-c",
                    "ip netns exec " + name_ + "-a nmap -n -Pn -sT -p 2000-2040 " + Station() +
                        " >/dev/null & ip netns exec " + name_ +
                        "-a nmap -n -Pn -sT -p 2000-2040 10.201.88.2" + " >/dev/null; wait"},
                   work_.path(), 90);
    ASSERT_EQ(scans.exitCode, 0) << scans.err;
    StopMonitor();

    const std::vector<Report> reports = Reports(Output(), true);
    std::size_t fromFirst = 0, fromSecond = 0;
    for (const Report& r : reports) {
        fromFirst += r.hacker == Attacker();
        fromSecond += r.hacker == "10.201.88.1";
    }
    EXPECT_GT(fromFirst, 0u) << Output();
    EXPECT_GT(fromSecond, 0u) << Output();
    EXPECT_EQ(fromFirst + fromSecond, reports.size());
    const std::vector<std::string> lines = SplitLines(Output());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Type of attack: ", 0) != 0) continue;
        ASSERT_LT(i + 3, lines.size());
        EXPECT_EQ(lines[i - 1], std::string(73, '-'));
        EXPECT_EQ(lines[i + 1].rfind("Time: ", 0), 0u) << lines[i + 1];
        EXPECT_EQ(lines[i + 2].rfind("Hacker IP: ", 0), 0u) << lines[i + 2];
        EXPECT_EQ(lines[i + 3].rfind("Ports: ", 0), 0u) << lines[i + 3];
    }
    const std::string log = ReadFile(monitorDir_ / "vellox.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(5 * reports.size()));
    // One line per report, and each monitor's final stats.
    std::vector<std::string> events;
    std::size_t stats = 0;
    for (const std::string& event : SplitLines(ReadFile(monitorDir_ / "events.json"))) {
        if (event.find("\"event_type\":\"stats\"") != std::string::npos) {
            ++stats;
            EXPECT_EQ(event.back(), '}') << event;
        } else {
            events.push_back(event);
        }
    }
    EXPECT_EQ(stats, 2u);
    EXPECT_EQ(events.size(), reports.size());
    std::size_t onFirst = 0, onSecond = 0;
    for (const std::string& event : events) {
        onFirst += event.find("\"in_iface\":\"" + name_ + "-s\"") != std::string::npos;
        onSecond += event.find("\"in_iface\":\"" + second + "\"") != std::string::npos;
        EXPECT_EQ(event.back(), '}') << event;
    }
    EXPECT_EQ(onFirst, fromFirst);
    EXPECT_EQ(onSecond, fromSecond);
}
