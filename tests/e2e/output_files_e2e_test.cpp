// vellox-monitor's files under a hostile neighbour and after crashes: another
// program keeping vellox.log and the JSON file locked stalls neither the
// reports nor the stop, and every record arrives once the lock is gone; a
// monitor killed mid-write leaves nothing torn for the next reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/held_lock.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;
using vellox::testing::HeldLock;
using std::chrono::milliseconds;

std::size_t LineCount(const fs::path& path) {
    const std::string text = ReadFile(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A replay from a FIFO, so that the test says when the capture ends.
class LockedReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path profile = work_.path() / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(profile);
        std::ofstream(profile / "Settings") << "ReportLimit=0\n";
        ASSERT_EQ(mkfifo((work_.path() / "capture").c_str(), 0600), 0);
        logLock_ = std::make_unique<HeldLock>(work_.path() / "vellox.log");
        jsonLock_ = std::make_unique<HeldLock>(work_.path() / "events.json");
        monitor_ = Spawn({kMonitor, "--read", "capture", "--station", kSampleStation, "--json",
                          "events.json"},
                         work_.path(), {"XDG_CONFIG_HOME=" + (work_.path() / "config").string()});
        writer_ = open((work_.path() / "capture").c_str(), O_WRONLY);
        ASSERT_GE(writer_, 0);
    }
    void TearDown() override {
        if (writer_ >= 0) close(writer_);
        if (monitor_ > 0) {
            kill(monitor_, SIGKILL);
            waitpid(monitor_, nullptr, 0);
        }
    }

    // Plays the whole sample, and waits at most a second for all its reports
    // on standard output. While the capture is open its scans go on: each
    // has its first record, the final ones come with the capture's end.
    void PlayAndSeeEveryReport() {
        const std::string sample = ReadFile(kSample);
        ASSERT_EQ(write(writer_, sample.data(), sample.size()),
                  static_cast<ssize_t>(sample.size()));
        constexpr std::size_t kShown = kSampleAttacks + kSampleScans;
        const Clock::time_point written = Clock::now();
        while (Reports(Output(), true).size() < kShown &&
               Clock::now() - written < milliseconds(1000)) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_EQ(Reports(Output(), true).size(), kShown) << ReadFile(work_.path() / "stderr");
    }
    void EndCapture() {
        close(writer_);
        writer_ = -1;
    }
    std::string Output() { return ReadFile(work_.path() / "stdout"); }

    WorkFolder work_;
    std::unique_ptr<HeldLock> logLock_;
    std::unique_ptr<HeldLock> jsonLock_;
    pid_t monitor_ = 0;
    int writer_ = -1;
};

// Ten seconds of locks during the replay and after its end: every report is
// shown within a second, the files stay untouched, and once the locks go
// every record and event is written and the monitor ends with 0.
TEST_F(LockedReplay, EveryRecordArrivesOnceTheLocksAreGone) {
    const Clock::time_point locked = Clock::now();
    PlayAndSeeEveryReport();
    EndCapture();
    std::this_thread::sleep_for(std::chrono::seconds(10) - (Clock::now() - locked));
    EXPECT_EQ(ReadFile(work_.path() / "vellox.log"), "");
    EXPECT_EQ(ReadFile(work_.path() / "events.json"), "");
    int status = 0;
    EXPECT_EQ(waitpid(monitor_, &status, WNOHANG), 0) << "ended before its records were written";

    logLock_->Release();
    jsonLock_->Release();
    const int code = Reap(monitor_, 5);
    monitor_ = 0;
    EXPECT_EQ(code, 0) << ReadFile(work_.path() / "stderr");
    EXPECT_EQ(LineCount(work_.path() / "vellox.log"), 5 * kSampleReports);
    // Every alert, then the final statistics of the run.
    const std::string events = ReadFile(work_.path() / "events.json");
    EXPECT_EQ(LineCount(work_.path() / "events.json"), kSampleReports + 1);
    std::size_t alerts = 0;
    for (std::size_t at = 0; (at = events.find("\"event_type\":\"alert\"", at)) != std::string::npos;
         ++at)
        ++alerts;
    EXPECT_EQ(alerts, kSampleReports);
    EXPECT_NE(events.rfind("\"event_type\":\"stats\""), std::string::npos);
}

// SIGTERM while the locks are still held ends the monitor within two
// seconds; what could not be written (the reports, and the final statistics
// among the event lines) is counted on standard error and the exit status
// says so.
TEST_F(LockedReplay, StopEndsWithinTwoSecondsAndTellsWhatIsLost) {
    PlayAndSeeEveryReport();
    EndCapture();
    std::this_thread::sleep_for(milliseconds(500));
    const Clock::time_point stopped = Clock::now();
    kill(monitor_, SIGTERM);
    const int code = Reap(monitor_, 5);
    monitor_ = 0;
    EXPECT_LT(Clock::now() - stopped, milliseconds(2000));
    EXPECT_EQ(code, 3);
    EXPECT_NE(ReadFile(work_.path() / "stderr")
                  .find("vellox-monitor: " + std::to_string(kSampleReports) +
                        " records of vellox.log and " + std::to_string(kSampleReports + 1) +
                        " event lines could not be written and are lost"),
              std::string::npos)
        << ReadFile(work_.path() / "stderr");
    EXPECT_EQ(ReadFile(work_.path() / "vellox.log"), "");
    EXPECT_EQ(ReadFile(work_.path() / "events.json"), "");
}

// The sample `copies` times over, each copy a minute after the one before,
// as one classic pcap file: a replay long enough to be killed mid-write.
void WriteLongCapture(const fs::path& path, int copies) {
    const std::string sample = ReadFile(kSample);
    std::string out = sample.substr(0, 24);
    for (int copy = 0; copy < copies; ++copy) {
        for (std::size_t at = 24; at + 16 <= sample.size();) {
            std::uint32_t header[4];
            std::memcpy(header, sample.data() + at, sizeof header);
            header[0] += static_cast<std::uint32_t>(copy) * 60;
            out.append(reinterpret_cast<const char*>(header), sizeof header);
            out.append(sample, at + 16, header[2]);
            at += 16 + header[2];
        }
    }
    std::ofstream(path, std::ios::binary) << out;
}

// vellox.log holds whole records only: four lines and the separator, CR LF each.
std::string FirstTornRecord(const std::string& text) {
    static const char* const kStarts[] = {"Type of attack: ", "Time: ", "Hacker IP: ", "Ports: "};
    const std::string separator = std::string(71, '-');
    std::istringstream in(text);
    int line = 0;
    for (std::string next; std::getline(in, next); ++line) {
        if (next.empty() || next.back() != '\r') return "line " + std::to_string(line) + ": " + next;
        next.pop_back();
        const bool fits = line % 5 == 4 ? next == separator : next.rfind(kStarts[line % 5], 0) == 0;
        if (!fits) return "line " + std::to_string(line) + ": " + next;
    }
    if (line % 5 != 0 || (!text.empty() && text.back() != '\n')) return "a record without its end";
    return {};
}

// Every JSON line whole: one object a line, nothing after the last line end.
std::string FirstTornLine(const std::string& text) {
    std::istringstream in(text);
    for (std::string next; std::getline(in, next);) {
        if (next.empty() || next.front() != '{' || next.back() != '}') return next;
    }
    if (!text.empty() && text.back() != '\n') return "a line without its end";
    return {};
}

bool EndsWhole(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Monitors killed at random points of a long replay (SIGKILL, so nothing of
// theirs is tidied), with a crash's torn end put in now and then: each next
// writer cuts the files back to their last whole record or line, also before
// it rotates vellox.log, so that after the last run no torn record is left.
TEST(TornRecords, KilledWritersLeaveNothingTornForTheNext) {
    WorkFolder work;
    const fs::path profile = work.path() / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << "ReportLimit=0\nLogFileLimit=1\n";
    const fs::path capture = work.path() / "long.pcap";
    WriteLongCapture(capture, 100);
    const fs::path log = work.path() / "vellox.log";
    const fs::path json = work.path() / "events.json";
    const std::string recordEnd = std::string(71, '-') + "\r\n";

    std::mt19937 random(24);
    int tornByKill = 0;
    for (int run = 0; run < 24; ++run) {
        const pid_t monitor = Spawn({kMonitor, "--read", capture.string(), "--station",
                                     kSampleStation, "--json", "events.json"},
                                    work.path(),
                                    {"XDG_CONFIG_HOME=" + (work.path() / "config").string()});
        std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(30, 900)(random)));
        kill(monitor, SIGKILL);
        waitpid(monitor, nullptr, 0);
        const std::string text = ReadFile(log);
        const std::string lines = ReadFile(json);
        tornByKill += (!text.empty() && !EndsWhole(text, recordEnd)) ||
                      (!lines.empty() && !EndsWhole(lines, "\n"));
        if (run % 3 == 0) {
            std::ofstream(log, std::ios::binary | std::ios::app) << "Type of attack: TCP po";
            std::ofstream(json, std::ios::binary | std::ios::app) << "{\"timestamp\":\"20";
        }
    }
    std::printf("%d of 24 kills left a torn end\n", tornByKill);

    std::ofstream(log, std::ios::binary | std::ios::app) << "Type of attack: TCP po";
    std::ofstream(json, std::ios::binary | std::ios::app) << "{\"timestamp\":\"20";
    const Outcome last = RunProgram(
        {kMonitor, "--read", kSample, "--station", kSampleStation, "--json", "events.json"},
        work.path());
    ASSERT_EQ(last.exitCode, 0) << last.err;
    ASSERT_TRUE(fs::exists(work.path() / "vellox.log.1")) << "the budget never rotated the file";
    EXPECT_EQ(FirstTornRecord(ReadFile(log)), "");
    EXPECT_EQ(FirstTornRecord(ReadFile(work.path() / "vellox.log.1")), "");
    EXPECT_EQ(FirstTornLine(ReadFile(json)), "");
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Records and events that never reach their files (a full disk, a file that
// cannot be made) are counted on standard error, and the exit status is 3
// although the capture was read to its end; the counts are what the files lack.
TEST(LostOutputs, AreCountedAndTheExitStatusSaysSo) {
    const struct {
        const char* name;
        const char* setup;  // shell, in the work folder; ends where the monitor runs
        const char* json;
        bool needsRoot;
    } cases[] = {
        {"full disk", "mkdir full && mount -t tmpfs -o size=12k tmpfs full && cd full",
         "events.json", true},
        {"a folder in vellox.log's place", "mkdir vellox.log", "events.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        WorkFolder work;
        const fs::path profile = work.path() / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(profile);
        std::ofstream(profile / "Settings") << "ReportLimit=0\n";
        // The monitor and its files in a mount namespace of their own, so
        // that a tmpfs goes with them.
        const std::string script = std::string(c.setup) +
                                   " && \"$0\" --read \"$1\" --station \"$2\" --json \"$3\"; "
                                   "code=$?; cat vellox.log > \"$4/log\" 2>/dev/null; "
                                   "cat events.json > \"$4/json\" 2>/dev/null; exit $code";
        const fs::path run = work.path() / "run";
        fs::create_directories(run);
        const Outcome outcome =
            RunProgram({"unshare", "-m", "--propagation", "private", "sh", "-c",
                        "cd " + run.string() + " && " + script, kMonitor, kSample,
                        kSampleStation, c.json, work.path().string()},
                       work.path());
        EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
        EXPECT_EQ(Reports(outcome.out, true).size(), kSampleReports);
        const std::size_t records = LineCount(work.path() / "log") / 5;
        const std::size_t events = LineCount(work.path() / "json");
        std::string lost;
        if (records < kSampleReports) {
            lost = std::to_string(kSampleReports - records) + " records of vellox.log";
        }
        // The event lines are every report and the final statistics.
        if (events < kSampleReports + 1) {
            lost += (lost.empty() ? "" : " and ") + std::to_string(kSampleReports + 1 - events) +
                    " event lines";
        }
        ASSERT_FALSE(lost.empty());
        EXPECT_EQ(Count(outcome.err, "vellox-monitor: " + lost +
                                         " could not be written and are lost\n"),
                  1u)
            << outcome.err;
    }
}

// An event file that cannot be made at the start ends the run at once with
// the reason, before any frame is read.
TEST(LostOutputs, AnEventFileThatCannotBeMadeStopsTheStart) {
    WorkFolder work;
    const Outcome outcome =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--json",
                    "missing/events.json"},
                   work.path());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(Reports(outcome.out, true).size(), 0u);
    EXPECT_NE(outcome.err.find("missing/events.json: No such file or directory"), std::string::npos)
        << outcome.err;
}

}  // namespace
