// vellox-monitor's account of itself: the stats event at the end (and none
// with --stats-interval 0), the metrics file as promtool checks it, and the
// service manager's notifications (READY once capture is active, WATCHDOG
// while the capture loop beats, STOPPING at the end) on a socket of the
// test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
constexpr int kSampleReports = 98;

TEST(MonitorHealth, FinalStatsInEveryOutputAndMetricsPromtoolTakes) {
    VELLOX_NEED_PROGRAMS("python3", "promtool");
    WorkFolder work;
    Outcome run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--json",
                              "events.json", "--metrics", "vellox.prom"},
                             work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Statistics: "), std::string::npos);  // not for the text
    const std::vector<std::string> events = Lines(ReadFile(work.path() / "events.json"));
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kSampleReports + 1));
    EXPECT_NE(events.back().find("\"event_type\":\"stats\",\"stats\":{\"uptime\":"),
              std::string::npos);
    EXPECT_NE(events.back().find("\"frames\":480,\"reports\":98,\"held_back\":0,"
                                 "\"event_lines_lost\":0}"),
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
    EXPECT_NE(metrics.find("vellox_reports_total{interface=\"" + kSample + "\"} 98\n"),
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

}  // namespace
