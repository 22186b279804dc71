// vellox-monitor as a program: its command line, the shipped sample capture,
// and live capture on a veth pair while real tools attack from the other
// namespace. Every packet stays inside the namespaces the tests create.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_run.h"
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

TEST(MonitorCommandLine, BadInputEndsWithCodeTwoAndOneLine) {
    WorkFolder work;
    std::ofstream(work.path() / "notes.txt") << "hello\n";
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
        {{"--read", kSource + "/tests/fixtures/capture/any_link.pcap", "--station", station},
         "not an Ethernet capture"},
        {{"--read", kSample, "--station", "02:00:00:00:00"}, "bad MAC address"},
        {{"--read", kSample, "--station", "02:00-00:00:00:01"}, "bad MAC address"},
        {{"--read", kSample}, "--read needs --station"},
        {{"--read", kSample, "--station", station, "--verbose"}, "unknown option \"--verbose\""},
        {{"--interface", "lo", "--read", kSample, "--station", station}, "either"},
        {{}, "either"},
        {{"--read"}, "--read needs a value"},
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
    EXPECT_EQ(help.out.rfind("usage: vellox-monitor --read FILE --station MAC [--resolve]", 0), 0u);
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

TEST(MonitorSample, ShippedCaptureGivesTheAttacksItHolds) {
    WorkFolder work;
    Outcome outcome =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::istringstream lines(outcome.out);
    std::vector<std::string> first(9);
    for (std::string& line : first) std::getline(lines, line);
    EXPECT_EQ(first,
              (std::vector<std::string>{
                  "Vellox v.1.8 build 0702", "Back Orifice and NetBus protection.", "",
                  "Adapter name: attacks.pcap", "Current network address: 02-00-0a-c8-4d-02", "",
                  "Starting network monitoring", "Allocated 23220 bytes for buffer", ""}));

    // What the capture holds, read from it with tcpdump: nmap's SYN scan of
    // ports 1000-1040 from one source port (so only the first refusal, of
    // 1025, is new), its connect scan of 2000-2040, three "NetBus 1.70"
    // banners to -sV's probes and four Back Orifice pings, in this order.
    const char* const kScan = "TCP port scanning";
    const char* const kNetBus = "Attention! NetBus 1.x intrusion";
    const char* const kBo = "Back Orifice scanning";
    const struct {
        const char* type;
        int first;
        int second;
    } expected[] = {
        {kScan, 44133, 1025},    {kScan, 51024, 2020},    {kScan, 35180, 2008},
        {kScan, 46348, 2016},    {kScan, 50008, 2011},    {kScan, 37470, 2018},
        {kScan, 50826, 2005},    {kScan, 50472, 2014},    {kScan, 53568, 2035},
        {kScan, 54448, 2025},    {kScan, 47730, 2030},    {kScan, 35700, 2021},
        {kScan, 47102, 2004},    {kScan, 55540, 2013},    {kScan, 43436, 2032},
        {kScan, 58634, 2001},    {kScan, 46814, 2017},    {kScan, 46996, 2040},
        {kScan, 50492, 2002},    {kScan, 43318, 2028},    {kScan, 45302, 2027},
        {kScan, 58802, 2006},    {kScan, 48270, 2022},    {kScan, 52636, 2036},
        {kScan, 48726, 2038},    {kScan, 38014, 2023},    {kScan, 35366, 2007},
        {kScan, 36610, 2037},    {kScan, 33650, 2033},    {kScan, 52974, 2024},
        {kScan, 56242, 2012},    {kScan, 51032, 2029},    {kScan, 34936, 2034},
        {kScan, 40896, 2000},    {kScan, 59864, 2039},    {kScan, 40108, 2019},
        {kScan, 36982, 2026},    {kScan, 45240, 2015},    {kScan, 45692, 2003},
        {kScan, 43418, 2031},    {kScan, 60818, 2010},    {kScan, 60378, 2009},
        {kNetBus, 12345, 36770}, {kNetBus, 12345, 36776}, {kNetBus, 12345, 36780},
        {kBo, 60915, 31337},     {kBo, 60917, 31337},     {kBo, 34168, 31337},
        {kBo, 46622, 31337},
    };
    const std::vector<Report> reports = Reports(outcome.out);
    ASSERT_EQ(reports.size(), std::size(expected));
    int scans = 0, netbus = 0, backOrifice = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& r = reports[i];
        SCOPED_TRACE("report " + std::to_string(i + 1));
        EXPECT_EQ(r.type, expected[i].type);
        EXPECT_EQ(r.hacker, "10.200.77.1");
        EXPECT_EQ(r.host, "");  // no look-ups without --resolve
        EXPECT_EQ(r.sourcePort, expected[i].first);
        EXPECT_EQ(r.destinationPort, expected[i].second);
        scans += r.type == kScan;
        netbus += r.type == kNetBus;
        backOrifice += r.type == kBo;
    }
    EXPECT_EQ(scans, 42);
    EXPECT_EQ(netbus, 3);
    EXPECT_EQ(backOrifice, 4);
    // The same records are in the log file of the current folder.
    const std::string log = ReadFile(work.path() / "vellox.log");
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')),
              5 * Reports(outcome.out).size());
}

// Settings that can't be saved: the run goes on with what can be read and
// says why once. A plain file in the folder's place refuses even root.
TEST(MonitorSample, UnwritableSettingsFolderIsNamedOnceAndTheRunGoesOn) {
    WorkFolder work;
    std::ofstream(work.path() / "config") << "not a folder\n";
    const std::string config = "XDG_CONFIG_HOME=" + (work.path() / "config").string();
    Outcome outcome;
    outcome.exitCode =
        Reap(Spawn({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path(), {config}),
             60);
    outcome.out = ReadFile(work.path() / "stdout");
    outcome.err = ReadFile(work.path() / "stderr");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "vellox-monitor: The settings folder " + (work.path() / "config").string() +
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

// UDP payloads of a capture file from `source` (dotted quad).
std::vector<std::vector<std::uint8_t>> UdpPayloadsFrom(const std::string& path,
                                                       const std::string& source) {
    std::vector<std::vector<std::uint8_t>> payloads;
    char errors[PCAP_ERRBUF_SIZE];
    pcap_t* handle = pcap_open_offline(path.c_str(), errors);
    if (handle == nullptr) return payloads;
    struct pcap_pkthdr* header;
    const u_char* frame;
    while (pcap_next_ex(handle, &header, &frame) == 1) {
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
    }
    void TearDown() override {
        if (monitor_ > 0) {
            kill(monitor_, SIGKILL);
            waitpid(monitor_, nullptr, 0);
        }
        if (labUp_) RunProgram({kLab, "down", name_}, work_.path());
    }

    std::string Attacker() const { return "10.200." + std::to_string(n_) + ".1"; }
    std::string Station() const { return "10.200." + std::to_string(n_) + ".2"; }
    std::string Output() { return ReadFile(monitorDir_ / "stdout"); }

    // vellox-monitor on the station's side; returns once it is receiving.
    // `setup`, when given, is a shell command run first in a mount namespace
    // of the monitor's own (ending in the folder the monitor is to work in).
    void StartMonitor(const std::string& setup = "") {
        monitorDir_ = work_.path() / "monitor";
        fs::create_directories(monitorDir_);
        config_ = "XDG_CONFIG_HOME=" + (work_.path() / "config").string();
        std::vector<std::string> argv = {"ip", "netns", "exec", name_ + "-s"};
        if (setup.empty()) {
            argv.insert(argv.end(), {kMonitor, "--interface", name_ + "-s"});
        } else {
            argv.insert(argv.end(), {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                     setup + " && exec \"$0\" --interface \"$1\"", kMonitor,
                                     name_ + "-s"});
        }
        monitor_ = Spawn(argv, monitorDir_, {config_});
        for (int i = 0; i < 200; ++i) {
            if (Output().find("Allocated 23220 bytes for buffer") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "monitor did not start: " << Output() << ReadFile(monitorDir_ / "stderr");
    }
    // SIGTERM is the stop request; the monitor must end by itself with code 0.
    void StopMonitor() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last frames in
        kill(monitor_, SIGTERM);
        int code = Reap(monitor_, 10);
        monitor_ = 0;
        EXPECT_EQ(code, 0) << ReadFile(monitorDir_ / "stderr") << Output();
    }
    void Attack(const std::string& part) {
        Outcome outcome = RunProgram({kAttacks, name_, std::to_string(n_), part}, work_.path(), 90);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    long ResidentKilobytes() {
        std::ifstream status("/proc/" + std::to_string(monitor_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

    // Processor time the monitor has used, in clock ticks.
    long CpuTicks() {
        std::istringstream stat(ReadFile("/proc/" + std::to_string(monitor_) + "/stat"));
        std::string field;
        // Fields 14 and 15 (after the name in parentheses) are user and system time.
        std::string all = stat.str();
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        long ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i >= 14) ticks += std::stol(field);
        }
        return ticks;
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

TEST_F(LiveMonitor, InterfaceThatGoesAwayGivesALineAndTheLoopWaitsQuietly) {
    StartLab(85);
    if (IsSkipped()) return;
    StartMonitor();
    ASSERT_EQ(
        RunProgram({"ip", "-n", name_ + "-s", "link", "del", name_ + "-s"}, work_.path()).exitCode,
        0);
    for (int i = 0; i < 100 && Output().find("Read failed") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long ticks = CpuTicks();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A spinning loop would use the whole second; waiting uses next to nothing.
    EXPECT_LT(CpuTicks() - ticks, sysconf(_SC_CLK_TCK) / 4);
    StopMonitor();
    std::vector<std::string> lines = SplitLines(Output());
    ASSERT_EQ(lines.size(), 10u) << Output();
    EXPECT_EQ(
        lines[9].rfind("Read failed in BeginReceiving(...). Error #1167: " + name_ + "-s: ", 0), 0u)
        << lines[9];
}

// Taking the interface down and bringing it back costs nothing: the frames
// after it are watched as before, without an error line.
TEST_F(LiveMonitor, InterfaceTakenDownAndBroughtBackIsWatchedAgain) {
    VELLOX_NEED_PROGRAMS("nmap");
    StartLab(88);
    if (IsSkipped()) return;
    StartMonitor();
    for (const char* state : {"down", "up"}) {
        ASSERT_EQ(RunProgram({"ip", "-n", name_ + "-s", "link", "set", name_ + "-s", state},
                             work_.path())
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
    const std::size_t first = Reports(Output()).size();
    ASSERT_GT(first, 0u) << Output();
    EXPECT_EQ(records(), first);
    EXPECT_EQ(refusals(), 0u);

    remount("ro");
    Attack("scans");
    const std::size_t second = Reports(Output()).size() - first;
    EXPECT_GT(second, 0u);
    EXPECT_EQ(refusals(), second);
    EXPECT_EQ(records(), first);

    remount("rw");
    Attack("scans");
    const std::size_t third = Reports(Output()).size() - first - second;
    EXPECT_GT(third, 0u);
    EXPECT_EQ(records(), first + third);
    EXPECT_EQ(refusals(), second);
    StopMonitor();
}

// The log file's folder removed while monitoring: the entries go on, each
// with its "Unable to open vellox.log".
TEST_F(LiveMonitor, LogFolderRemovedWhileMonitoring) {
    StartLab(87);
    if (IsSkipped()) return;
    StartMonitor("mkdir -p logs && cd logs");
    fs::remove_all(monitorDir_ / "logs");
    Attack("scans");
    StopMonitor();
    const std::vector<std::string> lines = SplitLines(Output());
    std::size_t entries = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Ports: ", 0) != 0) continue;
        ++entries;
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1], "Unable to open vellox.log");
    }
    EXPECT_GT(entries, 0u) << Output();
    EXPECT_EQ(entries, Reports(Output()).size());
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

    const std::vector<Report> reports = Reports(Output());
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
    const std::vector<std::string> events = SplitLines(ReadFile(monitorDir_ / "events.json"));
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
