#pragma once
// The main window: menus, toolbar, the main sheet with its folder tabs, the
// status bar, the tray icon, every command and the close handshake with the
// monitor thread. It is the monitor's host and its report target.
// CWndListDlg.cpp builds the window and carries the reports; the commands are
// in CommandTable.cpp; the monitor's start, restart, stop and the close in
// MonitorLifecycle.cpp.
#include <QDialog>
#include <QMainWindow>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/MonitorThread.h"
#include "engine/ReportTarget.h"
#include "report/EventOutputsSink.h"
#include "report/LogFileSink.h"
#include "report/NameResolver.h"
#include "report/ReportPipeline.h"
#include "shell/CSystemTray.h"
#include "shell/MonitorBinding.h"

class QDialog;
class QLabel;
class QMenu;
class QToolBar;
class QUrl;

namespace vellox {

class HelpPageWindow;
class LogFileWindow;
class CFolderTabCtrl;
class CMainSheet;
class CSystemTray;
class Prompter;
class SettingsStore;
class TrayBackend;
class UiThreadCalls;
class ReportDialogs;
class WindowReports;

class CWndListDlg : public QMainWindow, public ReportTarget, public MonitorHost {
    Q_OBJECT
  public:
    // Construction reads the adapter name and sets the first command states.
    CWndListDlg(SettingsStore& settings, Prompter& prompter, MonitorBinding monitor,
                std::unique_ptr<TrayBackend> tray, QWidget* parent = nullptr);
    ~CWndListDlg() override;

    // Builds the tray icon and the window with everything in it.
    bool Create();
    // Shows the window or keeps it in the tray ("RunMinimized"), reloads the
    // detection settings and starts the monitor thread.
    void Start();

    // ReportTarget, callable from any thread; only LineCount waits for the
    // window, everything else is posted.
    void AddLine(const std::string& line) override;
    void AddLines(const std::string* lines, std::size_t count) override;
    int LineCount() override;
    void SetTopIndex(int index) override;
    bool IsWindowHidden() override { return windowHidden_.load(); }
    void StartTrayAlert(const std::string& tip) override;
    bool RunInfectedAlert() override;
    WarningAnswer RunWarning() override;
    void ShowError(const std::string& text, const std::string& caption) override;

    // Stops the monitor through its stop handshake and starts it again on
    // `adapterKey`, with a log-window line saying so. False, with nothing
    // changed, when that is the adapter of a running monitor, the window is
    // closing, or the old monitor did not end.
    bool RestartMonitor(const std::string& adapterKey);
    // The Options were saved: a running monitor reads its settings again.
    void MonitorSettingsChanged();

    // MonitorHost.
    std::string AdapterKey() override { return adapterKey_; }
    // The first start's Options sheet decides the adapter after construction.
    void SetAdapterKey(std::string key) { adapterKey_ = std::move(key); }
    ReportTarget& Reports() override { return *this; }

    // Commands, with the same identifiers in the menus, toolbar and tray menu.
    void OnCommand(int command);
    bool IsCommandEnabled(int command) const;
    // Picture index the toolbar shows for a toggle (40045, 40048).
    int ToolbarFace(int command) const;
    // The folder tabs' notification: page `index` to the front.
    void SwitchPage(int index);
    // A later copy of the program asked this one to come forward.
    void BringForward();
    void ShowTrayAlert(const QString& tip);

    // The status bar's live panes; runs on a timer while the window is visible.
    void RefreshStatus();
    // Shows the prompt of string `id` in the message pane.
    void ShowPrompt(int id);

    // Hook of the command whose dialog comes with later work.
    void SetOptionsHandler(std::function<void()> handler) { optionsHandler_ = std::move(handler); }
    // Tests replace the clock of the clock pane.
    void SetClock(std::function<QTime()> clock) { clock_ = std::move(clock); }

    // The reports' road: pipeline, dialogs, and the posted lines.
    ReportPipeline& ReportRoad() { return *reports_; }
    ReportDialogs* Dialogs() const { return dialogs_; }
    // Brings the window up on the Network page with the latest report in view.
    void ShowReports();
    // A line of the program's own ahead of the monitor's start-up lines
    // (which the first mail report leaves out); call before Start.
    void AddLeadingLine(const std::string& line);
    // Hands on at once what the other threads posted (tests, the close).
    void DeliverPosted();

    CMainSheet* Sheet() const { return sheet_; }
    CFolderTabCtrl* FolderTabs() const { return tabs_; }
    CSystemTray* Tray() const { return tray_.get(); }
    QMenu* TrayMenu() const { return trayMenu_; }
    HelpPageWindow* HelpWindow() const { return helpWindow_; }
    LogFileWindow* LogWindow() const { return logWindow_; }
    QString MessagePaneText() const;
    QString PacketsPaneText() const;
    QString BuffersPaneText() const;
    QString ClockPaneText() const;
    int LightStateValue() const { return lightState_; }
    bool Resized() const { return resized_; }
    bool MonitorFinished() const { return monitorFinished_.load(); }

  signals:
    // The close handling has run: the program may end.
    void Closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAction* MakeAction(int command, const QString& text, QObject* owner);
    void BuildMenus();
    void BuildToolbar();
    // Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+1...4 bring a page to the front.
    void BuildPageKeys();
    void BuildStatusBar();
    void BuildCentre();
    void HideOrRestore();
    void HideToTray();
    void SaveSize();
    // The tray's state when no attack is shown: monitoring or off.
    TrayState MonitoringTrayState() const;
    void UpdateTrayState();

    // CommandTable.cpp.
    void UpdateCommandUi();
    // View Log File and Help Topics; a failure is told with the file and its reason.
    void ViewLogFile();
    void ShowHelp();
    // What the desktop could not open, in windows of ours.
    void ShowLogWindow(const QString& log);
    void ShowHelpWindow(const QUrl& page);
    void ToggleResolve();
    void ToggleConnected();

    // MonitorLifecycle.cpp.
    void StartMonitorThread();
    void StopMonitor();
    // Exit: ends the open dialogs first, then closes (`tries` bounds the wait).
    void CloseAfterDialogs(int tries);

    SettingsStore& settings_;
    Prompter& prompter_;
    MonitorBinding monitor_;
    // Stand-ins while no monitor is bound: no receive loop, nothing counted.
    ManualResetEvent idleStopEvent_{true};
    std::atomic<std::int32_t> idleBuffers_{0};
    std::atomic<std::uint32_t> idlePackets_{0};
    UiThreadCalls* calls_;
    std::thread monitorThread_;
    std::atomic<bool> monitorFinished_{true};

    std::string adapterKey_;
    std::unique_ptr<CSystemTray> tray_;
    QMenu* trayMenu_ = nullptr;
    CMainSheet* sheet_ = nullptr;
    CFolderTabCtrl* tabs_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    HelpPageWindow* helpWindow_ = nullptr;
    LogFileWindow* logWindow_ = nullptr;
    QLabel* messagePane_ = nullptr;
    QLabel* packetsIcon_ = nullptr;
    QLabel* packetsText_ = nullptr;
    QLabel* buffersIcon_ = nullptr;
    QLabel* buffersText_ = nullptr;
    QLabel* clockText_ = nullptr;
    QTimer statusTimer_;
    std::function<QTime()> clock_;
    std::multimap<int, QAction*> actions_;

    std::atomic<bool> windowHidden_{false};
    bool aboutEnabled_ = true;
    bool optionsEnabled_ = true;
    bool removeEnabled_ = false;
    int lightState_ = 0;
    int shownPrompt_ = 0;
    bool closing_ = false;
    bool closed_ = false;

    // Size handling: the creation size is the smallest; the last size seen
    // tells a real resize from the first layout.
    QSize lastSize_;
    bool resized_ = false;
    bool sizeSaved_ = false;

    std::function<void()> optionsHandler_;

    // Declared in this order so that the pipeline goes first, then what it feeds.
    WindowReports* windowReports_ = nullptr;
    ReportDialogs* dialogs_ = nullptr;
    std::unique_ptr<LogFileSink> logFileSink_;
    EventOutputsSink eventsSink_;  // JSON lines and the system log, when set
    std::unique_ptr<NameResolver> names_;
    std::unique_ptr<ReportPipeline> reports_;
};

}  // namespace vellox
