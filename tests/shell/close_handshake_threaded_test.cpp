// The close handshake with the monitor thread: a close while a fake monitor
// is adding a report's lines waits for its stop and serves its lines; a
// close after the monitor ended (or without one) does not wait.
// (GoogleTest rather than Qt Test: the test library's watchdog thread would
// show up in the ThreadSanitizer run, which must see only the window's and
// the monitor's threads.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "GuiFakes.h"
#include "pages/CMainNetwork.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"

using namespace vellox;
using vellox::test::ServeUntil;

namespace {

constexpr int kReportLines = 5;

// A monitor thread that reports attacks until it is asked to stop, finishes
// the report in progress, then acknowledges the stop as a receive loop does.
struct ReportingMonitor {
    ManualResetEvent stop;
    std::atomic<int> linesAdded{0};
    std::atomic<int> countAtEnd{-1};

    int Run(MonitorHost& host) {
        ReportTarget& reports = host.Reports();
        for (int report = 0; report < 100000; ++report) {
            for (int line = 0; line < kReportLines; ++line) {
                reports.AddLine("report " + std::to_string(report) + " line " +
                                std::to_string(line));
                ++linesAdded;
            }
            if (report == 0) reports.StartTrayAlert("Attack from gate");
            if (stop.IsSet()) break;
        }
        // A line written after the stop request, as the receive loop's last one.
        reports.AddLine("Monitor stopped");
        countAtEnd = reports.LineCount();
        stop.Reset();
        return 0;
    }
};

}  // namespace

class CloseHandshakeTest : public ::testing::Test {
  protected:
    test::MemoryProfile* profile_ = nullptr;
    test::FakePrompter prompter_;
    test::TrayRecord tray_;

    std::unique_ptr<CWndListDlg> MakeWindow(MonitorBinding binding) {
        auto window =
            std::make_unique<CWndListDlg>(profile_->settings, prompter_, std::move(binding),
                                          std::make_unique<test::FakeTrayBackend>(&tray_));
        window->Create();
        return window;
    }

    // A started window whose monitor thread is `monitor`.
    std::unique_ptr<CWndListDlg> StartReporting(ReportingMonitor& monitor) {
        MonitorBinding binding;
        binding.stopEvent = &monitor.stop;
        binding.threadBody = [&monitor](MonitorHost& host) { return monitor.Run(host); };
        auto window = MakeWindow(binding);
        window->Start();
        return window;
    }

    void SetUp() override {
        profile_ = new test::MemoryProfile;
        // The window stays in the tray: nothing is painted, so the only threads
        // at work are the window's and the monitor's.
        profile_->settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1);
        // An adapter is chosen: without one no monitor thread starts.
        profile_->settings.WriteProfileString(profile::kSettings, profile::kAdapterName, "eth0");
    }
    void TearDown() override { delete profile_; }
};

TEST_F(CloseHandshakeTest, CloseWaitsForTheStopAndServesTheReport) {
    ReportingMonitor monitor;
    auto window = StartReporting(monitor);
    EXPECT_TRUE(!monitor.stop.IsSet());
    ASSERT_TRUE(ServeUntil([&] { return monitor.linesAdded >= 3 * kReportLines; }));

    window->close();
    // The loop acknowledged, its last report is whole, and every line it
    // added was in the log window when its call returned.
    EXPECT_TRUE(!monitor.stop.IsSet());
    EXPECT_TRUE(window->MonitorFinished());
    EXPECT_EQ(monitor.linesAdded % kReportLines, 0);
    EXPECT_EQ(monitor.countAtEnd.load(), monitor.linesAdded.load() + 1);
    EXPECT_EQ(tray_.tip, QStringLiteral("Attack from gate"));
}

TEST_F(CloseHandshakeTest, CloseAfterTheMonitorEndedDoesNotWait) {
    ManualResetEvent stop;
    std::atomic<bool> ran{false};
    MonitorBinding binding;
    binding.stopEvent = &stop;
    // No receive loop: the thread leaves the event signalled and ends.
    binding.threadBody = [&](MonitorHost& host) {
        host.Reports().AddLine("Error opening adapter");
        stop.Set();
        ran = true;
        return -1;
    };
    auto window = MakeWindow(binding);
    window->Start();
    ASSERT_TRUE(ServeUntil([&] { return window->MonitorFinished(); }));
    EXPECT_TRUE(ran);
    window->close();
    EXPECT_TRUE(stop.IsSet());
}

// Bound to the capture layer's handshake, a close asked while the monitor is
// still starting (its stop event not yet in play) waits for the monitor's own
// acknowledgement instead of the event, and the thread is joined.
TEST_F(CloseHandshakeTest, BoundHandshakeWaitsForTheAcknowledgementOfAStartingMonitor) {
    ManualResetEvent stop;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> acknowledged{false};
    std::atomic<int> prepared{0};
    MonitorBinding binding;
    binding.stopEvent = &stop;
    binding.prepare = [&] { ++prepared; };
    binding.requestStop = [&] {
        stopRequested = true;
        return true;
    };
    binding.stopAcknowledged = [&] { return acknowledged.load(); };
    binding.threadBody = [&](MonitorHost& host) {
        // Still starting: the event alone would say nothing here.
        while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.Reports().AddLine("Starting network monitoring");
        acknowledged = true;
        return 0;
    };
    auto window = MakeWindow(binding);
    window->Start();
    EXPECT_EQ(prepared.load(), 1);
    window->close();
    EXPECT_TRUE(acknowledged);
    EXPECT_TRUE(window->MonitorFinished());
    EXPECT_FALSE(stop.IsSet());  // the window left the event to the capture layer
}

TEST_F(CloseHandshakeTest, CloseWithoutAMonitorDoesNotWait) {
    auto window = MakeWindow(MonitorBinding{});
    window->Start();
    window->close();
    EXPECT_TRUE(window->MonitorFinished());
    EXPECT_TRUE(window->IsWindowHidden());
}

TEST_F(CloseHandshakeTest, ASecondCloseDuringTheHandshakeIsIgnored) {
    ReportingMonitor monitor;
    auto window = StartReporting(monitor);
    ASSERT_TRUE(ServeUntil([&] { return monitor.linesAdded >= kReportLines; }));
    // The monitor's last line arrives while the first close waits for it;
    // a close request made then does not run the close handling again.
    QSignalSpy closed(window.get(), &CWndListDlg::Closed);
    int tries = 0;
    QObject::connect(window->Sheet()->Network()->Log()->model(), &QAbstractItemModel::rowsInserted,
                     window.get(), [&] {
                         if (monitor.stop.IsSet() && tries == 0) {
                             ++tries;
                             window->close();
                             EXPECT_EQ(closed.count(), 0);
                         }
                     });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(window->MonitorFinished());
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
