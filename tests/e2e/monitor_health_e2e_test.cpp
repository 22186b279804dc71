// vellox-monitor's account of itself: the stats event at the end (and none
// with --stats-interval 0), the metrics file as promtool checks it, and the
// service manager's notifications (READY once capture is active, WATCHDOG
// while the capture loop beats, STOPPING at the end) on a socket of the
// test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kListener = kSource + "/tests/e2e/notify_listener.py";
constexpr int kSampleFrames = 480;  // tcpdump -r counts them

TEST(MonitorHealth, FinalStatsInEveryOutputAndMetricsPromtoolTakes) {
    VELLOX_NEED_PROGRAMS("python3", "promtool");
    WorkFolder work;
    Outcome run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--json",
                              "events.json", "--metrics", "vellox.prom"},
                             work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Statistics: "), std::string::npos);  // not for the text
    const std::vector<std::string> events = Lines(ReadFile(work.path() / "events.json"));
    ASSERT_EQ(events.size(), kSampleReports + 1);
    EXPECT_NE(events.back().find("\"event_type\":\"stats\",\"stats\":{\"uptime\":"),
              std::string::npos);
    EXPECT_NE(events.back().find("\"frames\":480,\"reports\":" + std::to_string(kSampleReports) +
                                 ",\"held_back\":0,\"reports_lost\":0,\"event_lines_lost\":0}"),
              std::string::npos)
        << events.back();
    Outcome check = RunProgram(
        {"python3", kEventLines, (work.path() / "events.json").string(), kSchema}, work.path() / "c");
    EXPECT_EQ(check.exitCode, 0) << check.err;

    const std::string metrics = ReadFile(work.path() / "vellox.prom");
    EXPECT_NE(metrics.find("vellox_frames_total{interface=\"" + kSample + "\"} " +
                           std::to_string(kSampleFrames) + "\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("vellox_reports_total{interface=\"" + kSample + "\"} " +
                           std::to_string(kSampleReports) + "\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work.path() / "vellox.prom.tmp"));
    Outcome promtool =
        RunProgram({"sh", "-c", "promtool check metrics < ../vellox.prom"}, work.path() / "p");
    EXPECT_EQ(promtool.exitCode, 0) << promtool.out << promtool.err;

    // 0: no stats events at all.
    WorkFolder quiet;
    run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--json",
                      "events.json", "--stats-interval", "0"},
                     quiet.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(quiet.path() / "events.json").find("\"stats\""), std::string::npos);
    for (const char* bad : {"-1", "x", "", "86401"}) {
        run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation,
                          "--stats-interval", bad},
                         quiet.path());
        EXPECT_EQ(run.exitCode, 2) << bad;
    }
}

// A stream that trickles in for a second and a half: READY first, the
// watchdog (wanted every 200 ms) kept while the loop beats, STOPPING last.
TEST(MonitorHealth, TellsTheServiceManagerReadyWatchdogAndStopping) {
    VELLOX_NEED_PROGRAMS("python3");
    WorkFolder work;
    const fs::path listener = work.path() / "listener";
    const fs::path writer = work.path() / "writer";
    const fs::path monitor = work.path() / "monitor";
    for (const fs::path& p : {listener, writer, monitor}) fs::create_directories(p);
    const fs::path socket = work.path() / "notify";
    const fs::path heard = work.path() / "heard";
    const pid_t listening =
        Spawn({"python3", kListener, socket.string(), heard.string(), "20"}, listener);
    for (int i = 0; i < 100 && !fs::exists(heard.string() + ".ready"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const fs::path fifo = work.path() / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t stream =
        Spawn({"python3", kScanCapture, fifo.string(), "75", "50"}, writer);
    const pid_t running = Spawn(
        {kMonitor, "--read", fifo.string(), "--station", "02:00:00:00:00:02"}, monitor,
        {"XDG_CONFIG_HOME=" + (monitor / "config").string(), "NOTIFY_SOCKET=" + socket.string(),
         "WATCHDOG_USEC=200000"});
    EXPECT_EQ(Reap(stream, 30), 0);
    ASSERT_EQ(Reap(running, 30), 0) << ReadFile(monitor / "stderr");
    EXPECT_EQ(Reap(listening, 30), 0);
    const std::vector<std::string> messages = Lines(ReadFile(heard));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), "READY=1");
    EXPECT_EQ(messages.back(), "STOPPING=1");
    std::size_t watchdogs = 0;
    for (const std::string& m : messages) watchdogs += m == "WATCHDOG=1";
    EXPECT_GE(watchdogs, 3u) << ReadFile(heard);
    EXPECT_EQ(watchdogs + 2, messages.size()) << ReadFile(heard);
}

// A live capture that cannot keep up: the monitor is held still while a
// bounded burst of 1,200-byte datagrams crosses a veth pair into its
// namespace, so that the capture's kernel buffer overflows; libpcap's
// counters reach the stats event, the metrics and the text's drop line.
TEST(MonitorHealth, KernelDropsOfALiveCaptureAreCounted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    VELLOX_NEED_PROGRAMS("ip", "hping3", "timeout");
    WorkFolder work;
    const std::string lab = kSource + "/tests/e2e/lab.sh";
    const std::string name = "vx" + std::to_string(getpid() % 100000) + "h91";
    ASSERT_EQ(RunProgram({lab, "up", name, "91"}, work.path()).exitCode, 0);
    struct Down {
        ~Down() { RunProgram({lab, "down", name}, dir); }
        std::string lab, name;
        fs::path dir;
    } down{lab, name, work.path()};
    const fs::path dir = work.path() / "monitor";
    fs::create_directories(dir / "config" / "Brisovan Corp." / "Vellox");
    std::ofstream(dir / "config" / "Brisovan Corp." / "Vellox" / "Settings") << "ReportLimit=0\n";
    const pid_t monitor =
        Spawn({"ip", "netns", "exec", name + "-s", kMonitor, "--interface", name + "-s", "--json",
               "events.json", "--metrics", "vellox.prom", "--stats-interval", "1",
               "--drop-line-interval", "1"},
              dir, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
    for (int i = 0; i < 200 && ReadFile(dir / "events.json").find("\"stats\"") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(monitor, SIGSTOP);
    Outcome burst = RunProgram({"ip", "netns", "exec", name + "-a", "timeout", "2", "hping3",
                                "--flood", "--udp", "-p", "9", "-d", "1200", "10.200.91.2"},
                               work.path() / "burst", 10);
    kill(monitor, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    kill(monitor, SIGTERM);
    ASSERT_EQ(Reap(monitor, 20), 0) << ReadFile(dir / "stderr");

    const std::vector<std::string> events = Lines(ReadFile(dir / "events.json"));
    ASSERT_FALSE(events.empty());
    const std::string& last = events.back();
    unsigned long long captured = 0, dropped = 0;
    const std::size_t at = last.find("\"captured\":");
    ASSERT_NE(at, std::string::npos) << last;
    ASSERT_EQ(std::sscanf(last.c_str() + at, "\"captured\":%llu,\"dropped_kernel\":%llu",
                          &captured, &dropped),
              2)
        << last;
    EXPECT_GT(dropped, 0u) << last << burst.out << burst.err;
    EXPECT_GT(captured, 0u);
    EXPECT_NE(ReadFile(dir / "vellox.prom").find("vellox_dropped_kernel_frames_total{interface=\"" +
                                                  name + "-s\"} " + std::to_string(dropped) + "\n"),
              std::string::npos)
        << ReadFile(dir / "vellox.prom");
    // And the person watching is told, in a line of its own, while it lasts.
    const std::string text = ReadFile(dir / "stdout");
    const std::size_t line = text.find("Capture dropped ");
    ASSERT_NE(line, std::string::npos) << text;
    unsigned long long lost = 0, byKernel = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + line,
                          "Capture dropped %llu frames in the last second (%llu by the kernel, ",
                          &lost, &byKernel),
              2)
        << text.substr(line, 200);
    EXPECT_GT(lost, 0u);
    EXPECT_LE(lost, dropped);
    EXPECT_LE(byKernel, dropped);
}

}  // namespace
