// vellox-monitor live on a lab network against its output files and
// folders (turning read-only, removed, locked by another program, shared by
// two monitors) and under a spoofed flood.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/live_monitor.h"
#include "fakes/held_lock.h"

namespace {

using namespace e2e;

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
    StartLab(88, "ReportLimit=10\n");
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
    for (const std::string& line : Lines(out)) {
        if (line.rfind("Type of attack: ", 0) == 0) {
            floodType = line == "Type of attack: TCP port scanning";
        } else if (line.rfind("Reports held back: ", 0) == 0) {
            floodType = line.find(" of TCP port scanning from ") != std::string::npos;
        } else if (line.rfind("Time: ", 0) == 0 && floodType) {
            ++perSecond[line];
        }
    }
    std::int64_t heldBack = 0;
    for (const std::string& line : Lines(out)) {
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
    const std::vector<std::string> lines = Lines(Output());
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
    const std::vector<std::string> lines = Lines(Output());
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
    for (const std::string& event : Lines(ReadFile(monitorDir_ / "events.json"))) {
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

}  // namespace
