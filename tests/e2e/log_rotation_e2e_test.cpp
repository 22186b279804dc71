// The shipped logrotate configuration against a monitor under a steady
// stream of reports: real logrotate rotates vellox.log and the JSON file
// twenty times while the monitor writes, and afterwards every report is in
// the generations exactly once, whole, in order, and every record keeps its
// five lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kShipped = kSource + "/resources/logrotate.d/vellox";
const std::string kGenerations = kSource + "/tests/e2e/log_generations.py";
constexpr int kReports = 4000;
constexpr int kPerSecond = 800;
constexpr int kRotations = 20;

// The shipped file for this folder: its paths and its reload step are the
// test's, and the names are numbered, as twenty rotations fall within a few
// seconds (dateext names a rotation by its second). Every other line stays.
std::string TestConfiguration(const fs::path& dir, pid_t monitor) {
    const std::string shipped = ReadFile(kShipped);
    std::string out;
    for (const std::string& line : Lines(shipped)) {
        if (line.rfind("/var/lib/vellox/", 0) == 0) {
            out += (dir / "vellox.log").string() + " " + (dir / "events.json").string() + " {\n";
        } else if (line.find("systemctl reload") != std::string::npos) {
            out += "        kill -HUP " + std::to_string(monitor) + "\n";
        } else if (line.find("dateext") != std::string::npos ||
                   line.find("dateformat") != std::string::npos) {
            continue;
        } else if (line.find("rotate 14") != std::string::npos) {
            out += "    rotate 100\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

// The stream's scan is found at its fifth refused port (the default
// threshold): its record comes right after that refusal's.
constexpr std::size_t kScanFound = 5;
std::size_t AfterTheScanRecord(int refusal) {
    const auto at = static_cast<std::size_t>(refusal);
    return at < kScanFound ? at : at + 1;
}

TEST(LogRotation, TwentyRotationsUnderASteadyStreamLoseNothing) {
    VELLOX_NEED_PROGRAMS("logrotate", "python3");
    const std::string shipped = ReadFile(kShipped);
    for (const char* directive : {"nocreate", "postrotate", "delaycompress"}) {
        ASSERT_NE(shipped.find(directive), std::string::npos) << directive;
    }
    ASSERT_EQ(shipped.find("\n    copytruncate"), std::string::npos);

    WorkFolder work;
    const fs::path dir = work.path() / "monitor";
    const fs::path writer = work.path() / "writer";
    const fs::path rotator = work.path() / "rotator";
    for (const fs::path& p : {dir, writer, rotator}) fs::create_directories(p);
    const fs::path profile = dir / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    // Every report shown; the rotation is logrotate's alone.
    std::ofstream(profile / "Settings") << "ReportLimit=0\nLogFileLimit=0\n";
    const fs::path fifo = dir / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const pid_t monitor = Spawn({kMonitor, "--read", fifo.string(), "--station",
                                 "02:00:00:00:00:02", "--json", "events.json"},
                                dir, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
    const pid_t stream = Spawn({"python3", kScanCapture, fifo.string(), std::to_string(kReports),
                                std::to_string(kPerSecond)},
                               writer);
    const fs::path config = rotator / "vellox.conf";
    std::ofstream(config) << TestConfiguration(dir, monitor);
    chmod(config.c_str(), 0644);
    // Rotations spread over the stream's five seconds, the first once lines flow.
    for (int i = 0; i < 100 && !fs::exists(dir / "events.json"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < kRotations; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Outcome rotated = RunProgram(
            {"logrotate", "-f", "-s", (rotator / "state").string(), config.string()}, rotator, 30);
        ASSERT_EQ(rotated.exitCode, 0) << rotated.out << rotated.err;
    }
    EXPECT_EQ(Reap(stream, 30), 0);
    ASSERT_EQ(Reap(monitor, 30), 0) << ReadFile(dir / "stderr");
    EXPECT_EQ(ReadFile(dir / "stderr"), "");
    ASSERT_TRUE(fs::exists(dir / "vellox.log.20.gz")) << "fewer rotations than asked";

    // vellox.log: five-line records, the scanner's source ports 40001 up, once
    // each, and the scan's record after the fifth (the scan is still going
    // on when the stream ends, so it has no final record).
    Outcome log = RunProgram({"python3", kGenerations, (dir / "vellox.log").string()}, rotator);
    ASSERT_EQ(log.exitCode, 0) << log.err;
    const std::vector<std::string> lines = Lines(log.out);
    ASSERT_EQ(lines.size(), 5u * (kReports + 1));
    EXPECT_EQ(lines[5 * kScanFound], "Type of attack: TCP connect scanning\r");
    const std::regex ports("Ports: (\\d+)->\\d+\r");
    for (int i = 0; i < kReports; ++i) {
        const std::string* record = &lines[5 * AfterTheScanRecord(i)];
        EXPECT_EQ(record[0], "Type of attack: TCP port scanning\r") << i;
        EXPECT_EQ(record[1].rfind("Time: ", 0), 0u) << i;
        EXPECT_EQ(record[2], "Hacker IP: 10.0.0.9 ()\r") << i;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(record[3], match, ports)) << i << ": " << record[3];
        EXPECT_EQ(std::stoi(match[1]), 40001 + i) << "lost or doubled before record " << i;
        EXPECT_EQ(record[4], std::string(71, '-') + "\r") << i;
        if (::testing::Test::HasFailure()) break;
    }

    // The JSON lines: each valid, each report once and in order.
    Outcome json = RunProgram({"python3", kGenerations, (dir / "events.json").string()}, rotator);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::ofstream(rotator / "all.json", std::ios::binary) << json.out;
    Outcome check = RunProgram(
        {"python3", kEventLines, (rotator / "all.json").string(), kSchema}, rotator / "check", 60);
    ASSERT_EQ(check.exitCode, 0) << check.err;
    const std::vector<std::string> events = Lines(check.out);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kReports + 1));
    EXPECT_EQ(events[kScanFound].rfind("attack\tTCP connect scanning\t", 0), 0u) << events[kScanFound];
    for (int i = 0; i < kReports; ++i) {
        // "attack  signature hacker name src_ip src_port ...": the scanner's port.
        std::vector<std::string> f;
        std::istringstream in(events[AfterTheScanRecord(i)]);
        for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
        ASSERT_GE(f.size(), 6u);
        EXPECT_EQ(f[5], std::to_string(40001 + i)) << "lost or doubled before event " << i;
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
