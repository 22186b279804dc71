// The close handshake with the monitor thread: a close while a fake monitor
// is adding a report's lines waits for its stop and serves its lines; a
// close after the monitor ended (or without one) does not wait.
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "GuiFakes.h"
#include "pages/CMainNetwork.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"

using namespace vellox;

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
                reports.AddLine("report " + std::to_string(report) + " line " + std::to_string(line));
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

class CloseHandshakeTest : public QObject {
    Q_OBJECT

    test::MemoryProfile* profile_ = nullptr;
    test::FakePrompter prompter_;
    test::TrayRecord tray_;

    std::unique_ptr<CWndListDlg> MakeWindow(MonitorBinding binding) {
        auto window = std::make_unique<CWndListDlg>(profile_->settings, prompter_, std::move(binding),
                                                    std::make_unique<test::FakeTrayBackend>(&tray_));
        window->Create();
        return window;
    }

private slots:
    void init() {
        profile_ = new test::MemoryProfile;
        // The window stays in the tray: nothing is painted, so the only threads
        // at work are the window's and the monitor's.
        profile_->settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1);
    }
    void cleanup() { delete profile_; }

    void closeWaitsForTheStopAndServesTheReport() {
        ReportingMonitor monitor;
        MonitorBinding binding;
        binding.stopEvent = &monitor.stop;
        binding.threadBody = [&](MonitorHost& host) { return monitor.Run(host); };
        auto window = MakeWindow(binding);
        window->Start();
        QVERIFY(!monitor.stop.IsSet());
        QTRY_VERIFY(monitor.linesAdded >= 3 * kReportLines);

        window->close();
        // The loop acknowledged, its last report is whole, and every line it
        // added was in the log window when its call returned.
        QVERIFY(!monitor.stop.IsSet());
        QVERIFY(window->MonitorFinished());
        QCOMPARE(monitor.linesAdded % kReportLines, 0);
        QCOMPARE(monitor.countAtEnd.load(), monitor.linesAdded.load() + 1);
        QCOMPARE(tray_.tip, QStringLiteral("Attack from gate"));
    }

    void closeAfterTheMonitorEndedDoesNotWait() {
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
        QTRY_VERIFY(window->MonitorFinished());
        QVERIFY(ran);
        window->close();
        QVERIFY(stop.IsSet());
    }

    void closeWithoutAMonitorDoesNotWait() {
        auto window = MakeWindow(MonitorBinding{});
        window->Start();
        window->close();
        QVERIFY(window->MonitorFinished());
        QVERIFY(window->IsWindowHidden());
    }

    void aSecondCloseDuringTheHandshakeIsIgnored() {
        ReportingMonitor monitor;
        MonitorBinding binding;
        binding.stopEvent = &monitor.stop;
        binding.threadBody = [&](MonitorHost& host) { return monitor.Run(host); };
        auto window = MakeWindow(binding);
        window->Start();
        QTRY_VERIFY(monitor.linesAdded >= kReportLines);
        // The monitor's last line arrives while the first close waits for it;
        // a close request made then does not run the close handling again.
        QSignalSpy closed(window.get(), &CWndListDlg::Closed);
        int tries = 0;
        connect(window->Sheet()->Network()->Log()->model(), &QAbstractItemModel::rowsInserted,
                window.get(), [&] {
                    if (monitor.stop.IsSet() && tries == 0) {
                        ++tries;
                        window->close();
                        QCOMPARE(closed.count(), 0);
                    }
                });
        QVERIFY(window->close());
        QCOMPARE(tries, 1);
        QCOMPARE(closed.count(), 1);
        QVERIFY(window->MonitorFinished());
    }
};

QTEST_MAIN(CloseHandshakeTest)
#include "close_handshake_threaded_test.moc"
