// The monitor thread's lifecycle in the main window: the start, the restart
// on another adapter, the stop handshake, and the close (after the dialogs
// that run their own loops, when Exit comes from the tray).
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <chrono>
#include <thread>

#include "mail/MailReport.h"
#include "pages/CommandFlags.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "shell/AttackDialogs.h"
#include "shell/CMainSheet.h"
#include "shell/CSystemTray.h"
#include "shell/CWndListDlg.h"
#include "shell/ReportDialogs.h"
#include "shell/WindowReports.h"

namespace vellox {

namespace {

constexpr int kHandshakeStepMs = 10;
// How long the close waits for the monitor thread to return once its receive
// loop has stopped; a thread still busy after that ends with the process.
constexpr int kThreadEndSteps = 300;

}  // namespace

void CWndListDlg::Start() {
    const bool runMinimized =
        settings_.GetProfileInt(profile::kSettings, profile::kRunMinimized,
                                profile::defaults::kRunMinimizedMainWindow) != 0;
    if (runMinimized && tray_->Enabled()) {
        windowHidden_ = true;
    } else if (runMinimized) {
        // Without a tray icon nothing could bring a hidden window back.
        windowHidden_ = false;
        showMinimized();
    } else {
        windowHidden_ = false;
        show();
        RefreshStatus();
    }
    if (monitor_.reloadSettings) monitor_.reloadSettings();
    StartMonitorThread();
}

void CWndListDlg::StartMonitorThread() {
    if (monitor_.HasMonitor() && adapterKey_.empty()) {
        // Without an adapter the monitor could only fail to bind: it waits for a choice.
        TheMailReportState().bannerPresent = false;
        AddLine("Network monitoring is off: no adapter is chosen (File > Options).");
    } else if (monitor_.HasMonitor()) {
        // Not signalled while a receive loop runs; the loop resets it after a stop.
        if (monitor_.prepare) {
            monitor_.prepare();
        } else {
            monitor_.stopEvent->Reset();
        }
        monitorFinished_ = false;
        monitorThread_ = std::thread([this] {
            if (monitor_.processBody) {
                monitor_.processBody(*this, *windowReports_);
            } else {
                monitor_.threadBody(*this);
            }
            monitorFinished_ = true;
        });
    }
    UpdateTrayState();
}

bool CWndListDlg::RestartMonitor(const std::string& adapterKey) {
    // The same adapter again starts a monitor that has ended (a capture
    // process that died, or one that could not capture).
    if (closing_ || closed_ || (adapterKey == adapterKey_ && !monitorFinished_)) return false;
    StopMonitor();
    if (!monitorFinished_) {
        // The old thread did not end in time: two monitors must never run.
        AddLine("The monitor did not stop; the new adapter is used at the next start.");
        return false;
    }
    const bool changed = adapterKey != adapterKey_;
    adapterKey_ = adapterKey;
    AddLine((changed ? "Adapter changed: monitoring restarts on " : "Monitoring restarts on ") +
            adapterKey_ + ".");
    StartMonitorThread();
    return true;
}

void CWndListDlg::MonitorSettingsChanged() {
    if (monitor_.settingsChanged && !monitorFinished_) monitor_.settingsChanged();
}

void CWndListDlg::StopMonitor() {
    // No monitor thread runs (none was started, or it has ended): nothing
    // would acknowledge a stop, so there is nothing to wait for.
    if (monitorFinished_) {
        if (monitorThread_.joinable()) monitorThread_.join();
        return;
    }
    ManualResetEvent& stop = *monitor_.stopEvent;
    const bool bound = monitor_.requestStop && monitor_.stopAcknowledged;
    bool wait = false;
    if (bound) {
        wait = monitor_.requestStop();
    } else if (!stop.IsSet()) {
        stop.Set();
        wait = true;
    }
    // The receive loop resets the event once it has stopped; meanwhile its
    // report in progress still adds lines through this thread.
    while (wait && (bound ? !monitor_.stopAcknowledged() : stop.IsSet())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandshakeStepMs));
    }
    for (int step = 0; step < kThreadEndSteps && !monitorFinished_; ++step) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandshakeStepMs));
    }
    if (monitorThread_.joinable() && monitorFinished_) monitorThread_.join();
    // The reports still on their way reach the log file and the window now.
    reports_->Finish();
    DeliverPosted();
}

void CWndListDlg::CloseAfterDialogs(int tries) {
    // Exit chosen (from the tray) while a dialog runs its own loop below this
    // call: the close would wait for a monitor that waits for that dialog.
    // The dialogs end first, then the window closes from the main loop.
    constexpr int kMostTries = 200;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this || tries >= kMostTries) {
        close();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
    QTimer::singleShot(10, this, [this, tries] { CloseAfterDialogs(tries + 1); });
}

void CWndListDlg::closeEvent(QCloseEvent* event) {
    if (closing_ || closed_) {
        // A second close request while the first one waits for the monitor.
        event->ignore();
        if (closed_) event->accept();
        return;
    }
    closing_ = true;
    // The toggles are stored as the negation of their value before the flip.
    ResolveHostNames = ResolveHostNames ? 0 : 1;
    EstablishedOnly = EstablishedOnly ? 0 : 1;
    settings_.WriteProfileInt(profile::kSettings, profile::kResolveEnabled,
                              ResolveHostNames.load());
    settings_.WriteProfileInt(profile::kSettings, profile::kEstablishedEnabled,
                              EstablishedOnly.load());
    StopMonitor();
    dialogs_->CloseAll();
    statusTimer_.stop();
    delete sheet_;
    sheet_ = nullptr;
    SaveSize();
    tray_->StopFlashing();
    tray_->RemoveIcon();
    closed_ = true;
    closing_ = false;
    event->accept();
    emit Closed();
}

}  // namespace vellox
