// The road of reports in the desktop program: the monitor thread never waits
// for a dialog, every record is written with its frame's time while one
// dialog stays open and counts the later attacks, and a close or SIGTERM
// with that dialog open ends everything at once with every record kept.
// (Qt Test: the whole window is painted here, with Qt's own worker threads,
// which the ThreadSanitizer run cannot follow; the window's posting from the
// monitor thread is covered there by the close handshake's suite.)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "GuiFakes.h"
#include "engine/AttackReport.h"
#include "engine/EngineServices.h"
#include "pages/CMainNetwork.h"
#include "pages/Commands.h"
#include "report/ReportText.h"
#include "shell/AttackDialogs.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"
#include "shell/ReportDialogs.h"
#include "shell/TerminationWatch.h"

using namespace vellox;

namespace {

constexpr int kReports = 1000;
constexpr std::int64_t kFirstFrame = 931172615LL * 1000000;  // Mon Jul 05 11:03:35 1999 UTC

// The station's reset to 10.0.0.7, port `scannerPort`, one frame a second.
TransportRecord Reset(int i) {
    TransportRecord r{};
    r.direction = Outgoing;
    r.sourceAddress = IpAddress::FromV4(0x0100000a);       // 10.0.0.1
    r.destinationAddress = IpAddress::FromV4(0x0700000a);  // 10.0.0.7
    r.sourcePort = 139;
    r.destinationPort = 1000 + i;
    r.frameTimeMicros = kFirstFrame + static_cast<std::int64_t>(i) * 1000000;
    return r;
}

// A monitor thread that reports kReports scans, then idles as a receive loop
// until it is asked to stop.
struct ScanningMonitor {
    ManualResetEvent stop;
    std::atomic<int> submitted{0};

    int Run(MonitorHost& host) {
        for (int i = 0; i < kReports; ++i) {
            ShowAttack(AttackPortScan, Reset(i), ProtoTcp, false, host.Reports());
            ++submitted;
        }
        while (!stop.IsSet()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.Reset();
        return 0;
    }
};

template <typename Condition>
bool ServeUntil(Condition done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

}  // namespace

class ReportRoadTest : public QObject {
    Q_OBJECT

    test::MemoryProfile* profile_ = nullptr;
    test::FakePrompter prompter_;
    test::TrayRecord tray_;
    NoHostResolver noNames_;
    std::string folder_;
    ScanningMonitor monitor_;
    std::unique_ptr<CWndListDlg> window_;

  private:
    void Begin() {
        monitor_.submitted = 0;
        monitor_.stop.Reset();
        setenv("TZ", "UTC0", 1);
        char pattern[] = "/tmp/vellox-road-XXXXXX";
        folder_ = mkdtemp(pattern);
        SetEngineLogFilePath(folder_ + "/vellox.log");
        SetEngineResolver(&noNames_);
        profile_ = new test::MemoryProfile;
        // The window stays in the tray, so that little is painted and the
        // threads at work are ours (the ThreadSanitizer run watches them).
        profile_->settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1);
        // An adapter is chosen, so the window starts its monitor thread.
        profile_->settings.WriteProfileString(profile::kSettings, profile::kAdapterName, "eth0");
        MonitorBinding binding;
        binding.stopEvent = &monitor_.stop;
        binding.threadBody = [this](MonitorHost& host) { return monitor_.Run(host); };
        window_ = std::make_unique<CWndListDlg>(profile_->settings, prompter_, binding,
                                                std::make_unique<test::FakeTrayBackend>(&tray_));
        window_->Create();
        window_->Start();
    }
    void End() {
        window_->close();  // the monitor thread ends before its fixture goes
        window_.reset();
        delete profile_;
        SetEngineResolver(nullptr);
        SetEngineLogFilePath("vellox.log");
        std::filesystem::remove_all(folder_);
        unsetenv("TZ");
    }
    std::string Log() { return ReadAll(folder_ + "/vellox.log"); }
    int Records() {
        const std::string text = Log();
        int count = 0;
        for (std::size_t at = text.find("Type of attack: "); at != std::string::npos;
             at = text.find("Type of attack: ", at + 1)) {
            ++count;
        }
        return count;
    }
    // The monitor has reported everything and the records are written while
    // the first report's warning is still open, unanswered.
    bool ReportEverythingWithTheWarningOpen() {
        if (!ServeUntil([&] { return monitor_.submitted == kReports; })) {
            qWarning("the monitor was held: %d reports", monitor_.submitted.load());
            return false;
        }
        if (!ServeUntil([&] { return Records() == kReports; })) {
            qWarning("%d records", Records());
            return false;
        }
        return window_->Dialogs()->OpenWarning() != nullptr;
    }

  private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void oneDialogStaysOpenWhileEveryRecordIsWrittenWithItsFrameTime() {
        QVERIFY(ReportEverythingWithTheWarningOpen());
        const std::string log = Log();
        for (int i = 0; i < kReports; i += 111) {
            const std::string record =
                "Time: " +
                FormatAttackTime(static_cast<std::time_t>(Reset(i).frameTimeMicros / 1000000)) +
                "\r\nHacker IP: 10.0.0.7 ()\r\nPorts: " + std::to_string(1000 + i) + "->139\r\n";
            QVERIFY2(log.find(record) != std::string::npos, record.c_str());
        }
        QVERIFY(
            ServeUntil([&] { return window_->Sheet()->Network()->LineCount() >= 5 * kReports; }));
        // One dialog, naming how many came after it and the latest.
        int warnings = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<CWarningDlg*>(widget) != nullptr && widget->isVisible()) ++warnings;
        }
        QCOMPARE(warnings, 1);
        QCOMPARE(window_->Dialogs()->OpenWarning()->LaterAttacks().Text(),
                 QStringLiteral("999 more attacks came while this message was open. The latest:\n"
                                "TCP port scanning from 10.0.0.7, ports 1999->139"));

        // OK with "Do not show" stores the setting from this thread.
        window_->Dialogs()->OpenWarning()->DoNotShowBox()->setChecked(true);
        window_->Dialogs()->OpenWarning()->OkButton()->click();
        QCOMPARE(profile_->settings.GetProfileInt(profile::kSettings, profile::kWarningNotShow, 0),
                 1);
        QVERIFY(window_->Dialogs()->OpenDialog() == nullptr);
    }

    // The warning opened while the window was in the tray stands alone; the
    // window coming back must not bury it (later attacks are counted there).
    void restoringTheWindowBringsTheOpenWarningForward() {
        QVERIFY(ReportEverythingWithTheWarningOpen());
        QWidget* warning = window_->Dialogs()->OpenWarning();
        QVERIFY(warning->parentWidget() == nullptr);
        window_->OnCommand(kCmdHideRestore);
        QVERIFY(window_->isVisible());
        // The window's own activation is delivered too before looking.
        QTest::qWait(200);
        QCOMPARE(QApplication::activeWindow(), warning);
        QVERIFY(warning->parentWidget() == window_.get());
        QVERIFY(warning->isVisible());
    }

    void closeWithTheDialogOpenEndsAtOnce() {
        QVERIFY(ReportEverythingWithTheWarningOpen());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(window_->close());
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(window_->MonitorFinished());
        QVERIFY(window_->Dialogs()->OpenDialog() == nullptr);
        QCOMPARE(Records(), kReports);
    }

    void sigtermWithTheDialogOpenEndsAtOnce() {
        TerminationWatch termination;
        QObject::connect(&termination, &TerminationWatch::Requested, window_.get(),
                         &QWidget::close);
        QSignalSpy closed(window_.get(), &CWndListDlg::Closed);
        QVERIFY(ReportEverythingWithTheWarningOpen());
        QElapsedTimer timer;
        timer.start();
        raise(SIGTERM);
        QVERIFY(ServeUntil([&] { return closed.count() == 1; }, 2000));
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(window_->MonitorFinished());
        QCOMPARE(Records(), kReports);
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ReportRoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "report_road_test.moc"
