#include "shell/CWndListDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <chrono>

#include "engine/EngineServices.h"
#include "mail/MailReport.h"
#include "pages/CMainNetstat.h"
#include "pages/CMainNetwork.h"
#include "pages/CMainRegistry.h"
#include "pages/CommandFlags.h"
#include "pages/Commands.h"
#include "pages/UiThreadCalls.h"
#include "platform/CaptureStatistics.h"
#include "platform/ProfileNames.h"
#include "platform/Prompter.h"
#include "platform/SettingsStore.h"
#include "shell/AttackDialogs.h"
#include "shell/CFolderTabCtrl.h"
#include "shell/CMainSheet.h"
#include "shell/CSystemTray.h"
#include "shell/ReportDialogs.h"
#include "shell/Resources.h"
#include "shell/ScreenFit.h"
#include "shell/StatusPanes.h"
#include "shell/StringTable.h"
#include "shell/WindowReports.h"

namespace vellox {

namespace {

constexpr int kStatusRefreshMs = 500;
// The window's size when it is created; it cannot be made smaller.
constexpr int kCreationWidth = 560;
constexpr int kCreationHeight = 380;

// The toolbar's buttons and their pictures; 0 is a separator.
constexpr int kToolbarButtons[] = {kCmdClear,  kCmdResolve, kCmdConnectedPc, kCmdRefresh,
                                   kCmdRemove, 0,           kCmdOptions,     kCmdViewLog,
                                   kCmdMail,   0,           kCmdHelpTopics};

QString Str(const char* text) { return QString::fromUtf8(text); }

// A toolbar button's tip: the command's own, or its name when it has none,
// with the key that does the same.
QString ToolbarTip(int command) {
    QString tip = TipPart(command);
    if (tip.isEmpty() && command == kCmdHelpTopics) tip = Str("Help Topics");
    const char* key = command == kCmdHelpTopics ? "F1"
                      : command == kCmdRefresh  ? "F5"
                      : command == kCmdRemove   ? "Del"
                                                : nullptr;
    if (key != nullptr && !tip.isEmpty()) tip += QStringLiteral(" (%1)").arg(Str(key));
    return tip;
}

}  // namespace

CWndListDlg::CWndListDlg(SettingsStore& settings, Prompter& prompter, MonitorBinding monitor,
                         std::unique_ptr<TrayBackend> tray, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      prompter_(prompter),
      monitor_(std::move(monitor)),
      calls_(new UiThreadCalls(this)),
      clock_([] { return QTime::currentTime(); }) {
    if (monitor_.stopEvent == nullptr) monitor_.stopEvent = &idleStopEvent_;
    if (monitor_.buffersFree == nullptr) monitor_.buffersFree = &idleBuffers_;
    if (monitor_.packetsProcessed == nullptr) monitor_.packetsProcessed = &idlePackets_;
    adapterKey_ = settings_.GetProfileString(profile::kSettings, profile::kAdapterName, "");
    CommandEnableFlags& flags = CommandFlags();
    flags.clear = 1;
    flags.refresh = 0;
    flags.resolve = 0;
    flags.connectedPc = 0;
    // The monitor's start-up lines will lead the log window; the first mail
    // report leaves them out.
    TheMailReportState().bannerPresent = true;
    TheMailReportState().leadingLines = 0;
    tray_ = std::make_unique<CSystemTray>(std::move(tray));
    setWindowTitle(LoadString(kStrAppTitle));
    setObjectName(QStringLiteral("dialog102"));

    // Attack reports: limits and names off the monitor thread, then the log
    // window (with tray and dialogs) and vellox.log. Every attacker's name is
    // looked up, each report waiting for it at most the look-up time limit.
    dialogs_ = new ReportDialogs(this, [this] { return windowHidden_.load(); });
    WindowReports::Outputs outputs;
    outputs.addLines = [this](const QStringList& lines) {
        if (sheet_ == nullptr) return;
        sheet_->Network()->AddLines(lines);
        sheet_->Network()->SetTopIndex(sheet_->Network()->LineCount() - 1);
    };
    outputs.windowHidden = [this] { return windowHidden_.load(); };
    outputs.trayAlert = [this](const QString& tip) { ShowTrayAlert(tip); };
    outputs.dialogs = [this](const AttackEvent& event) { dialogs_->Show(event); };
    windowReports_ = new WindowReports(std::move(outputs), this);
    logFileSink_ = std::make_unique<LogFileSink>(*this);
    names_ = std::make_unique<NameResolver>(EngineResolver());
    reports_ = std::make_unique<ReportPipeline>();
    reports_->AddSink(*windowReports_);
    reports_->TellLossesTo(*this);
    // A capture process writes vellox.log and the events and looks the names
    // up itself; its reports reach windowReports_ directly.
    if (!monitor_.processBody) {
        reports_->AddSink(*logFileSink_);
        reports_->AddSink(eventsSink_);
        reports_->LookUpNames(*names_, std::chrono::milliseconds(kNameLookupTimeLimitMs));
    }
    UsePipeline(reports_.get());
}

CWndListDlg::~CWndListDlg() {
    SaveSize();
    UsePipeline(nullptr);
    reports_->Finish();
    if (monitorThread_.joinable()) {
        if (monitorFinished_) {
            monitorThread_.join();
        } else {
            monitorThread_.detach();  // ends with the process
        }
    }
}

QAction* CWndListDlg::MakeAction(int command, const QString& text, QObject* owner) {
    auto* action = new QAction(text, owner);
    action->setData(command);
    action->setStatusTip(PromptPart(command));
    action->setToolTip(TipPart(command));
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    actions_.emplace(command, action);
    return action;
}

bool CWndListDlg::Create() {
    InitShellResources();
    setWindowIcon(LoadIcon(kIconMain));

    // The tray menu comes first: the tray icon needs it.
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("menu%1").arg(kTrayMenu));
    trayMenu_->addAction(MakeAction(kCmdHideRestore, Str("&Hide"), trayMenu_));
    trayMenu_->addSeparator();
    trayMenu_->addAction(MakeAction(kCmdOptions, Str("&Options..."), trayMenu_));
    trayMenu_->addAction(MakeAction(kCmdViewLog, Str("View log file"), trayMenu_));
    trayMenu_->addSeparator();
    trayMenu_->addAction(MakeAction(kCmdAbout, Str("About Vellox..."), trayMenu_));
    trayMenu_->addAction(MakeAction(kCmdExit, Str("Exit"), trayMenu_));
    connect(trayMenu_, &QMenu::aboutToShow, this, &CWndListDlg::UpdateCommandUi);
    connect(trayMenu_, &QMenu::aboutToHide, this, [this] { ShowPrompt(kStrReady); });

    const bool trayAdded = tray_->AddIcon(LoadString(kStrAppTitle), kIconMain, trayMenu_,
                                          [this](int command) { OnCommand(command); });
    if (!trayAdded) {
        prompter_.Show("System tray not loaded", LoadString(kStrAppTitle).toStdString(),
                       PromptButtons::Ok, PromptIcon::None);
    }
    tray_->SetDefaultItem(0, true);

    resize(kCreationWidth, kCreationHeight);
    setMinimumSize(kCreationWidth, kCreationHeight);
    // "CX"/"CY" hold device-independent pixels (Qt's own unit), so a scale
    // factor never doubles them; a size the screen cannot hold (another
    // monitor, another scale) is cut to it, so the window stays on screen.
    const int width = settings_.GetProfileInt(profile::kWindowSize, profile::kWindowWidth,
                                              profile::defaults::kWindowSize);
    const int height = settings_.GetProfileInt(profile::kWindowSize, profile::kWindowHeight,
                                               profile::defaults::kWindowSize);
    if (width > 0 && height > 0) {
        QSize stored(width, height);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            stored = stored.boundedTo(screen->availableGeometry().size());
        }
        resize(stored.expandedTo(minimumSize()));
    }

    BuildMenus();
    BuildToolbar();
    BuildStatusBar();
    BuildCentre();
    BuildPageKeys();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // The two toggles as they were left at the last close.
    const bool resolveOff = settings_.GetProfileInt(profile::kSettings, profile::kResolveEnabled,
                                                    profile::defaults::kResolveEnabled) != 0;
    const bool establishedOff =
        settings_.GetProfileInt(profile::kSettings, profile::kEstablishedEnabled,
                                profile::defaults::kEstablishedEnabled) != 0;
    ResolveHostNames = resolveOff ? 0 : 1;
    EstablishedOnly = establishedOff ? 0 : 1;

    // Every page gets created and laid out once; the Network page ends in front.
    for (int index : {1, 2, 3, 0}) sheet_->SetActivePage(index);
    UpdateCommandUi();

    // The idle-time refresh: panes and command states (a connection-table
    // refresh on another thread changes some of the states).
    connect(&statusTimer_, &QTimer::timeout, this, [this] {
        UpdateTrayState();
        if (!isVisible()) return;
        RefreshStatus();
        UpdateCommandUi();
    });
    statusTimer_.start(kStatusRefreshMs);
    return true;
}

void CWndListDlg::BuildMenus() {
    QMenu* file = menuBar()->addMenu(Str("&File"));
    // "..." marks the items that open a dialog; the shortcuts live on the
    // menu's actions only, so no key is claimed twice.
    file->addAction(MakeAction(kCmdMail, Str("Mail..."), file));
    file->addAction(MakeAction(kCmdOptions, Str("&Options..."), file));
    file->addSeparator();
    QAction* exit = MakeAction(kCmdExit, Str("E&xit"), file);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    file->addAction(exit);
    QMenu* view = menuBar()->addMenu(Str("&View"));
    view->addAction(MakeAction(kCmdViewLog, Str("&View Log File"), view));
    view->addAction(MakeAction(kCmdClear, Str("&Clear Log Window"), view));
    // Refresh and Remove have no menu item: their keys act on the window.
    QAction* refresh = MakeAction(kCmdRefresh, Str("Refresh"), this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(refresh);
    QAction* remove = MakeAction(kCmdRemove, Str("Remove"), this);
    remove->setShortcut(QKeySequence(QKeySequence::Delete));
    addAction(remove);
    QMenu* help = menuBar()->addMenu(Str("&Help"));
    QAction* topics = MakeAction(kCmdHelpTopics, Str("&Help Topics"), help);
    topics->setShortcut(QKeySequence(QKeySequence::HelpContents));
    help->addAction(topics);
    help->addSeparator();
    help->addAction(MakeAction(kCmdAbout, Str("&About..."), help));
    for (QMenu* menu : {file, view, help}) {
        connect(menu, &QMenu::aboutToShow, this, &CWndListDlg::UpdateCommandUi);
        connect(menu, &QMenu::aboutToHide, this, [this] { ShowPrompt(kStrReady); });
    }
}

void CWndListDlg::BuildPageKeys() {
    auto pageKey = [this](const QKeySequence& keys, std::function<int()> page) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, page] { SwitchPage(page()); });
        addAction(action);
    };
    pageKey(QKeySequence(Qt::CTRL | Qt::Key_Tab),
            [this] { return (sheet_->ActiveIndex() + 1) % 4; });
    pageKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
            [this] { return (sheet_->ActiveIndex() + 3) % 4; });
    pageKey(QKeySequence(Qt::CTRL | Qt::Key_Backtab),
            [this] { return (sheet_->ActiveIndex() + 3) % 4; });
    for (int index = 0; index < 4; ++index) {
        pageKey(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)),
                [index] { return index; });
    }
}

void CWndListDlg::BuildToolbar() {
    toolbar_ = addToolBar(QStringLiteral("toolbar"));
    toolbar_->setObjectName(QStringLiteral("toolbar102"));
    // Movable only for its grip: it stays along the top edge.
    toolbar_->setMovable(true);
    toolbar_->setAllowedAreas(Qt::TopToolBarArea);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    int picture = 0;
    for (int command : kToolbarButtons) {
        if (command == 0) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = MakeAction(command, ToolbarTip(command), toolbar_);
        action->setToolTip(ToolbarTip(command));
        if (action->statusTip().isEmpty()) action->setStatusTip(ToolbarTip(command));
        action->setIcon(ToolbarPicture(picture++));
        toolbar_->addAction(action);
        if (QWidget* button = toolbar_->widgetForAction(action)) {
            button->setObjectName(QStringLiteral("button%1").arg(command));
            button->installEventFilter(this);
        }
    }
}

void CWndListDlg::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusbar59393"));
    bar->setSizeGripEnabled(true);
    messagePane_ = new QLabel(LoadString(kStrReady), bar);
    messagePane_->setAccessibleName(Str("Status"));
    bar->addWidget(messagePane_, 1);

    auto pane = [&](int id, QLabel** icon, QLabel** text, const char* tip) {
        auto* box = new QWidget(bar);
        box->setObjectName(QStringLiteral("pane%1").arg(id));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(2);
        if (icon != nullptr) {
            *icon = new QLabel(box);
            row->addWidget(*icon);
        }
        *text = new QLabel(box);
        (*text)->setMinimumWidth((*text)->fontMetrics().horizontalAdvance(LoadString(id)));
        (*text)->setForegroundRole(QPalette::ButtonText);
        row->addWidget(*text);
        box->setToolTip(Str(tip));
        box->setAccessibleName(Str(tip));
        (*text)->setAccessibleName(Str(tip));
        (*text)->setToolTip(Str(tip));
        bar->addPermanentWidget(box);
    };
    pane(kPanePackets, &packetsIcon_, &packetsText_, "Total packets processed");
    pane(kPaneBuffers, &buffersIcon_, &buffersText_, "Buffers free");
    pane(kPaneClock, nullptr, &clockText_, "Current Time");
    packetsIcon_->setPixmap(LoadBitmap(kBitmapPackets));
    buffersIcon_->setPixmap(LoadBitmap(kBitmapGreen));
    lightState_ = kLightGreen;
}

void CWndListDlg::BuildCentre() {
    auto* centre = new QWidget(this);
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    sheet_ = new CMainSheet(settings_.Store(), prompter_, centre);
    sheet_->Network()->SetClearedHook([] { TheMailReportState().OnLogCleared(); });
    // The mail report's first unsent line follows the lines the window drops.
    sheet_->Network()->SetLineLimit(settings_.GetProfileInt(
        profile::kSettings, profile::kLogWindowLines, profile::defaults::kLogWindowLines));
    sheet_->Network()->SetDropHook([](const LogDrop& drop) {
        return TheMailReportState().OnLogLinesDropped(drop.from, drop.count, drop.added,
                                                      drop.recordStarts);
    });
    connect(sheet_->Netstat(), &CMainNetstat::CommandStatesChanged, this,
            &CWndListDlg::UpdateCommandUi);
    sheet_->Netstat()->SetSettings(&settings_);
    column->addWidget(sheet_, 1);
    sheet_->Network()->ListControl()->setAccessibleName(Str("Log window"));
    sheet_->Registry()->ListControl()->setAccessibleName(Str("Watched autostart places"));
    sheet_->Netstat()->ListControl()->setAccessibleName(Str("Connections"));
    tabs_ = new CFolderTabCtrl(kFolderTabId, centre);
    tabs_->LoadCaptions(LoadString(kStrTabCaptions));
    column->addWidget(tabs_);
    connect(tabs_, &CFolderTabCtrl::Notify, this, [this](int, int code, int index) {
        if (code == 1) SwitchPage(index);
    });
    setCentralWidget(centre);
}

// ---------------------------------------------------------------- reports

void CWndListDlg::AddLine(const std::string& line) { windowReports_->PostLine(line); }

void CWndListDlg::AddLines(const std::string* lines, std::size_t count) {
    windowReports_->PostLines(lines, count);
}

void CWndListDlg::DeliverPosted() { windowReports_->Drain(); }

int CWndListDlg::LineCount() {
    int count = 0;
    calls_->Call([&] {
        DeliverPosted();  // every line added before counts
        if (sheet_ != nullptr) count = sheet_->Network()->LineCount();
    });
    return count;
}

void CWndListDlg::SetTopIndex(int index) {
    // From other threads nothing is needed: every batch of posted lines
    // scrolls to its last one.
    if (QThread::currentThread() != thread()) return;
    DeliverPosted();
    if (sheet_ != nullptr) sheet_->Network()->SetTopIndex(index);
}

void CWndListDlg::StartTrayAlert(const std::string& tip) {
    if (QThread::currentThread() == thread()) {
        ShowTrayAlert(QString::fromStdString(tip));
    } else {
        windowReports_->PostTrayAlert(tip);
    }
}

bool CWndListDlg::RunInfectedAlert() {
    bool disconnect = false;
    calls_->Call([&] {
        CAlertDlg dialog(windowHidden_ ? nullptr : this);
        disconnect = dialog.Run();
    });
    return disconnect;
}

WarningAnswer CWndListDlg::RunWarning() {
    WarningAnswer answer;
    calls_->Call([&] {
        CWarningDlg dialog(windowHidden_ ? nullptr : this);
        answer = dialog.Run();
    });
    return answer;
}

void CWndListDlg::ShowError(const std::string& text, const std::string& caption) {
    // The prompter carries the box to this thread itself.
    prompter_.Show(text, caption, PromptButtons::Ok, PromptIcon::Error);
}

void CWndListDlg::ShowTrayAlert(const QString& tip) { tray_->SetState(TrayState::Attack, tip); }

TrayState CWndListDlg::MonitoringTrayState() const {
    const bool watching = monitor_.HasMonitor() && !adapterKey_.empty() && !monitorFinished_;
    return watching ? TrayState::Monitoring : TrayState::Off;
}

void CWndListDlg::UpdateTrayState() {
    // An alert stays until the window is restored.
    if (tray_->State() == TrayState::Attack) return;
    const TrayState state = MonitoringTrayState();
    if (state != tray_->State()) tray_->SetState(state);
}

// ---------------------------------------------------------------- hide and restore

void CWndListDlg::HideOrRestore() {
    raise();
    if (windowHidden_) {
        showNormal();
        activateWindow();
        windowHidden_ = false;
        tray_->SetState(MonitoringTrayState());
        dialogs_->Raise();
    } else {
        HideToTray();
    }
}

void CWndListDlg::ShowReports() {
    if (windowHidden_) {
        HideOrRestore();
    } else {
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
    }
    if (sheet_ == nullptr) return;
    DeliverPosted();
    sheet_->SetActivePage(0);
    sheet_->Network()->SetTopIndex(sheet_->Network()->LineCount() - 1);
}

void CWndListDlg::AddLeadingLine(const std::string& line) {
    AddLine(line);
    ++TheMailReportState().leadingLines;
}

void CWndListDlg::HideToTray() {
    hide();
    windowHidden_ = true;
}

void CWndListDlg::BringForward() {
    // A copy hidden in the tray stays hidden.
    if (windowHidden_) return;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    dialogs_->Raise();
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog != nullptr && dialog != this) {
        dialog->raise();
        dialog->activateWindow();
    }
}

void CWndListDlg::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a tray icon the window minimizes as usual: hidden, nothing of
    // the program could show it again.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !closing_ &&
        tray_->Enabled()) {
        // Minimizing hides the window in the tray instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        QTimer::singleShot(0, this, [this] { HideToTray(); });
    }
}

// ---------------------------------------------------------------- status bar and prompts

void CWndListDlg::RefreshStatus() {
    const QTime now = clock_();
    clockText_->setText(QString::fromStdString(ClockText(now.hour(), now.minute())));
    clockText_->setEnabled(true);

    const int buffers = monitor_.buffersFree->load();
    const int light = NextLightState(buffers, lightState_);
    if (light != lightState_) {
        lightState_ = light;
        buffersIcon_->setPixmap(LoadBitmap(LightBitmap(lightState_)));
    }
    buffersText_->setText(QString::fromStdString(BuffersText(buffers)));
    // Frames the capture lost (kernel and interface) beside the count, so a
    // blind monitor does not pass for a quiet network.
    std::uint64_t dropped = 0;
    if (monitor_.framesDropped != nullptr) {
        dropped = monitor_.framesDropped->load();
    } else {
        const CaptureStatistics capture = LatestCaptureStatistics();
        dropped = capture.droppedKernel + capture.droppedInterface;
    }
    const std::uint64_t reportsLost =
        monitor_.reportsLost != nullptr ? monitor_.reportsLost->load() : 0;
    packetsText_->setText(QString::fromStdString(PacketsText(*monitor_.packetsProcessed) +
                                                 LossText(dropped, reportsLost)));
}

void CWndListDlg::ShowPrompt(int id) {
    if (id == 0) return;
    const QString prompt = PromptPart(id);
    if (prompt.isEmpty() && LoadString(id).isEmpty()) return;
    messagePane_->setText(prompt);
    shownPrompt_ = id;
}

QString CWndListDlg::MessagePaneText() const { return messagePane_->text(); }
QString CWndListDlg::PacketsPaneText() const { return packetsText_->text(); }
QString CWndListDlg::BuffersPaneText() const { return buffersText_->text(); }
QString CWndListDlg::ClockPaneText() const { return clockText_->text(); }

bool CWndListDlg::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip && messagePane_ != nullptr) {
        // Menu items and toolbar buttons report their prompt while the pointer
        // is on them and an empty one when it leaves: then "Ready" returns.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        messagePane_->setText(tip.isEmpty() ? LoadString(kStrReady) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

bool CWndListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Toolbar tips come from the command strings; a command without a tip
        // (Help Topics) shows none.
        auto* button = qobject_cast<QToolButton*>(watched);
        if (button != nullptr && button->defaultAction() != nullptr) {
            const QString tip = ToolbarTip(button->defaultAction()->data().toInt());
            if (tip.isEmpty()) {
                QToolTip::hideText();
            } else {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, button);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- size

void CWndListDlg::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isMinimized()) return;
    // A size the screen forced is not stored: the window comes back with the
    // stored one on a screen that can hold it.
    if (BeingFitted(*this)) return;
    if (lastSize_.isValid() && !lastSize_.isEmpty() && size() != lastSize_) resized_ = true;
    lastSize_ = size();
}

void CWndListDlg::SaveSize() {
    if (sizeSaved_) return;
    sizeSaved_ = true;
    if (!resized_ || lastSize_.isEmpty()) return;
    settings_.WriteProfileInt(profile::kWindowSize, profile::kWindowWidth, lastSize_.width());
    settings_.WriteProfileInt(profile::kWindowSize, profile::kWindowHeight, lastSize_.height());
}

}  // namespace vellox
