// vellox-monitor's files under a hostile neighbour: another program keeping
// vellox.log and the JSON file locked stalls neither the reports nor the
// stop, and every record arrives once the lock is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "e2e/program_run.h"
#include "fakes/held_lock.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;
using vellox::testing::HeldLock;
using std::chrono::milliseconds;

const std::string kSource = VELLOX_SOURCE_DIR;
const std::string kMonitor = VELLOX_MONITOR_PROGRAM;
const std::string kSample = kSource + "/tests/fixtures/sample/attacks.pcap";
const std::string kSampleStation = "02:00:0a:c8:4d:02";
constexpr std::size_t kSampleReports = 98;  // as the sample's own test names them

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
    // on standard output.
    void PlayAndSeeEveryReport() {
        const std::string sample = ReadFile(kSample);
        ASSERT_EQ(write(writer_, sample.data(), sample.size()),
                  static_cast<ssize_t>(sample.size()));
        const Clock::time_point written = Clock::now();
        while (Reports(Output()).size() < kSampleReports &&
               Clock::now() - written < milliseconds(1000)) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_EQ(Reports(Output()).size(), kSampleReports) << ReadFile(work_.path() / "stderr");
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
                  .find("vellox-monitor: 98 records of vellox.log and 99 event lines could not "
                        "be written and are lost"),
              std::string::npos)
        << ReadFile(work_.path() / "stderr");
    EXPECT_EQ(ReadFile(work_.path() / "vellox.log"), "");
    EXPECT_EQ(ReadFile(work_.path() / "events.json"), "");
}

}  // namespace
