// The main window: command states per page, toggles, status panes, prompts,
// tray behaviour and the remembered size.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <map>

#include <sys/socket.h>
#include <unistd.h>

#include "GuiFakes.h"
#include "fakes/capture_RecordingTarget.h"
#include "fakes/report_recording_sink.h"
#include "mail/MailReport.h"
#include "pages/CMainNetwork.h"
#include "pages/CommandFlags.h"
#include "pages/Commands.h"
#include "report/MonitorMessages.h"
#include "shell/CFolderTabCtrl.h"
#include "shell/CMainSheet.h"
#include "shell/CSystemTray.h"
#include "shell/CWndListDlg.h"
#include "shell/DesktopOpen.h"
#include "shell/SessionBus.h"
#include "shell/MonitorChannelReader.h"
#include "shell/TextWindows.h"
#include "shell/StringTable.h"

using namespace vellox;

// Drives a real CWndListDlg through commands, pages, tray actions and status refreshes, and checks
// what the window then shows, stores or asks. The settings, the prompter and the tray are fakes
// held by the fixture, so a test can prepare them beforehand and read them afterwards. Stored
// settings and the tray's availability have to be set before MakeWindow, since the window takes
// them up while it is created, and Start then decides how it appears. Counter tests write the
// shared atomics, directly or through Carry, and call RefreshStatus before they read a pane.
class MainWindowTest : public QObject {
    Q_OBJECT

    test::MemoryProfile* profile_ = nullptr;
    test::FakePrompter prompter_;
    test::TrayRecord tray_;
    // The window gets the addresses of these counters, so a test changes one here and the next
    // RefreshStatus picks it up. The traffic goes both ways: the window itself sets packets_ back
    // to 0 when the packet count wraps.
    std::atomic<std::int32_t> buffers_{0};
    std::atomic<std::uint32_t> packets_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> reportsLost_{0};

    // Builds a window over the fixture's fakes and runs Create, but not Start, so the result is
    // not on screen yet. The window refers to profile_->settings, prompter_ and the counters, so
    // it must be gone before cleanup deletes the profile. The local unique_ptr in each test sees
    // to that.
    std::unique_ptr<CWndListDlg> MakeWindow(bool processBound = false) {
        MonitorBinding binding;
        binding.buffersFree = &buffers_;
        binding.packetsProcessed = &packets_;
        // Without processBound the two loss counters are not bound at all, and the packets pane is
        // tested with the bare count. With it, the pane can add the dropped frames and lost
        // reports in brackets.
        if (processBound) {
            binding.framesDropped = &dropped_;
            binding.reportsLost = &reportsLost_;
        }
        auto window =
            std::make_unique<CWndListDlg>(profile_->settings, prompter_, binding,
                                          std::make_unique<test::FakeTrayBackend>(&tray_));
        window->Create();
        return window;
    }

    // The capture process's counters, as its channel carries them to the window.
    void Carry(const std::vector<MonitorMessage>& messages) {
        // Everything happens on one thread: the messages are written in full, the writing end is
        // closed, and then the reader runs. This works while the encoded messages fit in the
        // socket's buffer; a larger batch would block in write with nobody reading.
        int pair[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::string bytes;
        for (const MonitorMessage& message : messages) bytes += EncodeMonitorMessage(message);
        QCOMPARE(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Closing the writing end first gives the reader an end of stream after the last message.
        // With it still open, CarryMonitorChannel would go on waiting for more and the test would
        // hang.
        close(pair[1]);
        testing::RecordingTarget lines;
        testing::RecordingSink display;
        // Each call stands for one run of the capture process. The totals reached so far are
        // passed along as the bases, and the counts in the messages are added to them. With
        // packets_ at 43, a message counting 44 gives 87. Within one call a later message replaces
        // an earlier one: 42 and then 43 give 43, not 85.
        const ChannelOutputs outputs{lines,    display,  packets_, packets_.load(),
                                     buffers_, dropped_, dropped_.load(), reportsLost_,
                                     reportsLost_.load()};
        CarryMonitorChannel(pair[0], outputs);
        close(pair[0]);
    }

  private slots:
    // Qt Test runs this before each test function, and before each data row of one, so rows do not
    // see each other's settings, prompts or counts. The tray record is assigned in place, which
    // keeps the address given to the fake backend the same.
    void init() {
        profile_ = new test::MemoryProfile;
        prompter_.boxes.clear();
        tray_ = test::TrayRecord{};
        buffers_ = 0;
        packets_ = 0;
        dropped_ = 0;
        reportsLost_ = 0;
    }
    // Runs after the test function has returned, when its local windows are already destroyed and
    // nothing refers to the settings any more.
    void cleanup() { delete profile_; }

    // Each row names a page by its index and splits the commands into those that must be enabled
    // there and those that must not. The commands in the always list are expected on all four
    // pages; Clear, Refresh, Resolve, Connected PC and Remove depend on the page.
    void commandStatesFollowThePage_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("enabled");
        QTest::addColumn<QList<int>>("disabled");
        const QList<int> always = {kCmdMail,       kCmdOptions, kCmdExit,       kCmdViewLog,
                                   kCmdHelpTopics, kCmdAbout,   kCmdHideRestore};
        QTest::newRow("network") << 0 << always + QList<int>{kCmdClear}
                                 << QList<int>{kCmdRefresh, kCmdResolve, kCmdConnectedPc,
                                               kCmdRemove};
        QTest::newRow("registry") << 1 << always + QList<int>{kCmdRemove}
                                  << QList<int>{kCmdClear, kCmdRefresh, kCmdResolve,
                                                kCmdConnectedPc};
        QTest::newRow("process") << 2 << always + QList<int>{kCmdRefresh, kCmdRemove}
                                 << QList<int>{kCmdClear, kCmdResolve, kCmdConnectedPc};
        QTest::newRow("netstat") << 3
                                 << always + QList<int>{kCmdRefresh, kCmdResolve, kCmdConnectedPc}
                                 << QList<int>{kCmdClear, kCmdRemove};
    }
    void commandStatesFollowThePage() {
        QFETCH(int, page);
        QFETCH(QList<int>, enabled);
        QFETCH(QList<int>, disabled);
        auto window = MakeWindow();
        // Go through another page first so the states really are set by the switch.
        window->SwitchPage(page == 3 ? 0 : 3);
        window->SwitchPage(page);
        QCOMPARE(window->Sheet()->ActiveIndex(), page);
        for (int command : enabled)
            QVERIFY2(window->IsCommandEnabled(command), qPrintable(QString::number(command)));
        for (int command : disabled)
            QVERIFY2(!window->IsCommandEnabled(command), qPrintable(QString::number(command)));
        // The toolbar buttons follow the same rule.
        for (QAction* action : window->findChildren<QAction*>()) {
            // An action that carries no data reads as 0 here. Just the disabled half is checked on
            // the actions; the enabled half is covered by IsCommandEnabled above.
            const int command = action->data().toInt();
            if (disabled.contains(command)) QVERIFY(!action->isEnabled());
        }
    }

    void startsOnTheNetworkPageWithOnlyClear() {
        auto window = MakeWindow();
        QCOMPARE(window->Sheet()->ActiveIndex(), 0);
        QVERIFY(window->IsCommandEnabled(kCmdClear));
        QVERIFY(!window->IsCommandEnabled(kCmdRefresh));
        QVERIFY(!window->IsCommandEnabled(kCmdRemove));
    }

    void folderTabClickSwitchesThePage() {
        auto window = MakeWindow();
        window->show();
        CFolderTabCtrl* tabs = window->FolderTabs();
        // Tab indexes match page indexes, so the rectangle of tab 3 is the one that must bring up
        // page 3. The click goes to the middle of it, clear of the edges shared with the
        // neighbouring tab.
        const QRect netstat = tabs->TabRect(3);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, netstat.center());
        QCOMPARE(window->Sheet()->ActiveIndex(), 3);
        QVERIFY(window->IsCommandEnabled(kCmdResolve));
    }

    // The stored values are negated: 1 means the toggle is off and 0 means it is on. The -1 in the
    // first row is never written; it stands for a profile without the entries, which must act like
    // a stored 1.
    void togglesTakeTheirFacesFromTheSettings_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("resolveFace");
        QTest::addColumn<int>("connectedFace");
        QTest::newRow("missing: off") << -1 << kFaceResolveOff << kFaceConnectedOff;
        QTest::newRow("1: off") << 1 << kFaceResolveOff << kFaceConnectedOff;
        QTest::newRow("0: on") << 0 << kFaceResolveOn << kFaceConnectedOn;
    }
    void togglesTakeTheirFacesFromTheSettings() {
        QFETCH(int, stored);
        QFETCH(int, resolveFace);
        QFETCH(int, connectedFace);
        // The values have to be in the profile before MakeWindow, because the faces are checked
        // straight after creation with no command in between.
        if (stored >= 0) {
            profile_->settings.WriteProfileInt(profile::kSettings, profile::kResolveEnabled,
                                               stored);
            profile_->settings.WriteProfileInt(profile::kSettings, profile::kEstablishedEnabled,
                                               stored);
        }
        auto window = MakeWindow();
        QCOMPARE(window->ToolbarFace(kCmdResolve), resolveFace);
        QCOMPARE(window->ToolbarFace(kCmdConnectedPc), connectedFace);
    }

    void resolveOnTheNetstatPageFlipsTheFace() {
        auto window = MakeWindow();
        window->SwitchPage(3);
        QCOMPARE(window->ToolbarFace(kCmdResolve), kFaceResolveOff);
        window->OnCommand(kCmdResolve);
        // ResolveHostNames is a program-wide value in the plain sense, 1 for on, the opposite of
        // what the profile stores. It outlives a window, so the test relies on creation setting it
        // from the profile, which is empty here and gives off.
        QCOMPARE(ResolveHostNames.load(), 1);
        QCOMPARE(window->ToolbarFace(kCmdResolve), kFaceResolveOn);
        window->OnCommand(kCmdConnectedPc);
        QCOMPARE(window->ToolbarFace(kCmdConnectedPc), kFaceConnectedOn);
        // On the Network page the toggles are disabled and do nothing.
        window->SwitchPage(0);
        // The command is sent directly, past the disabled button, so this shows that OnCommand
        // itself checks the state. Otherwise the value would flip from 1 back to 0.
        window->OnCommand(kCmdResolve);
        QCOMPARE(ResolveHostNames.load(), 1);
    }

    void closeStoresTheTogglesNegated() {
        auto window = MakeWindow();
        window->SwitchPage(3);
        window->OnCommand(kCmdResolve);  // host names resolved now
        window->close();
        // Resolve was switched on, so 0 is stored; Connected PC was left off, so 1 is stored. The
        // default of -1 tells an entry that was not written from either of these values.
        QCOMPARE(profile_->settings.GetProfileInt(profile::kSettings, profile::kResolveEnabled, -1),
                 0);
        QCOMPARE(
            profile_->settings.GetProfileInt(profile::kSettings, profile::kEstablishedEnabled, -1),
            1);
    }

    // The states are 0 for green, 1 for yellow and 2 for red. Below 10 free buffers the light is
    // red, between 10 and 30 yellow, above 30 green. Exactly 10 and exactly 30 belong to no band
    // and leave the light as it was, so each row gives a sequence: after 3 the light is red and 10
    // keeps it red, while 10 on a new window leaves it green.
    void bufferLightKeepsItsStateAtTenAndThirty_data() {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QList<int>>("states");
        // Green at creation; the first refresh sets the colour from the count.
        QTest::newRow("ten stays green") << QList<int>{10} << QList<int>{0};
        QTest::newRow("thirty stays green") << QList<int>{30} << QList<int>{0};
        QTest::newRow("red, then ten stays red") << QList<int>{3, 10} << QList<int>{2, 2};
        QTest::newRow("yellow, then thirty stays") << QList<int>{15, 30} << QList<int>{1, 1};
        QTest::newRow("yellow, red, green") << QList<int>{11, 9, 31} << QList<int>{1, 2, 0};
    }
    void bufferLightKeepsItsStateAtTenAndThirty() {
        QFETCH(QList<int>, counts);
        QFETCH(QList<int>, states);
        auto window = MakeWindow();
        QCOMPARE(window->LightStateValue(), 0);
        // One window takes the whole sequence, since the result at 10 or 30 depends on the count
        // before it. A new window for each count would start from green again.
        for (int i = 0; i < counts.size(); ++i) {
            buffers_ = counts[i];
            window->RefreshStatus();
            QCOMPARE(window->LightStateValue(), states[i]);
        }
        // The count is padded to two digits after six spaces, so a last count of 9 would read as
        // 09.
        QCOMPARE(window->BuffersPaneText(), QString::asprintf("      %02d", counts.last()));
    }

    void packetCounterWrapsAndClockPads() {
        auto window = MakeWindow();
        // A fixed time replaces the real clock, with an hour and a minute of one digit each so
        // that the zero padding shows: 7 and 5 become 07:05.
        window->SetClock([] { return QTime(7, 5); });
        packets_ = 999997;
        window->RefreshStatus();
        QCOMPARE(window->PacketsPaneText(), QStringLiteral("       999997"));
        // 999997 is the last count shown as it is. At 999998 the refresh shows 0 and also writes 0
        // to the shared counter, so counting goes on from there and not just the text is reset.
        packets_ = 999998;
        window->RefreshStatus();
        QCOMPARE(window->PacketsPaneText(), QStringLiteral("       0"));
        QCOMPARE(packets_.load(), 0u);
        QCOMPARE(window->ClockPaneText(), QStringLiteral("  07:05"));
    }

    void framesTheCaptureProcessLostShowBesideTheCount() {
        auto window = MakeWindow(true);
        CaptureStatistics live;
        live.live = true;
        live.droppedKernel = 5000000000ull;  // beyond 32 bits
        live.droppedInterface = 2;
        // The first message has no live statistics and the second has. The kernel and interface
        // drops are added up, 5000000000 + 2, and the sum must come through in 64 bits.
        Carry({CountersMessage(42, 15, CaptureStatistics{}), CountersMessage(43, 15, live)});
        window->RefreshStatus();
        QCOMPARE(window->PacketsPaneText(), QStringLiteral("       43 (5000000002 dropped)"));
        // Counters without drop counts (a file read, an older service) keep the count shown.
        Carry({CountersMessage(44, 15, CaptureStatistics{})});
        window->RefreshStatus();
        QCOMPARE(window->PacketsPaneText(), QStringLiteral("       87 (5000000002 dropped)"));
        // A capture process started again counts its own from 0: added, as the packets are.
        live.droppedKernel = 3;
        live.droppedInterface = 0;
        Carry({CountersMessage(1, 15, live)});
        window->RefreshStatus();
        QCOMPARE(window->PacketsPaneText(), QStringLiteral("       88 (5000000005 dropped)"));
        // Reports the process had no room for follow, added over restarts too.
        Carry({CountersMessage(2, 15, live, 4)});
        Carry({CountersMessage(1, 15, live, 3)});
        window->RefreshStatus();
        QCOMPARE(window->PacketsPaneText(),
                 QStringLiteral("       91 (5000000011 dropped, 7 reports lost)"));
    }

    void promptsAndTipsComeFromTheCommandStrings() {
        // One command string holds both the status bar prompt and the toolbar tip. Either part may
        // be absent: Hide has a prompt but no tip, and Help Topics has no string at all, so
        // loading it gives an empty text.
        QCOMPARE(PromptPart(kCmdOptions), QStringLiteral("Change current settings"));
        QCOMPARE(TipPart(kCmdOptions), QStringLiteral("Options"));
        QCOMPARE(PromptPart(kCmdHideRestore), QStringLiteral("Hide window"));
        QCOMPARE(TipPart(kCmdHideRestore), QString());
        QCOMPARE(LoadString(kCmdHelpTopics), QString());
        auto window = MakeWindow();
        QCOMPARE(window->MessagePaneText(), QStringLiteral("Ready"));
        window->ShowPrompt(kCmdMail);
        QCOMPARE(window->MessagePaneText(),
                 QStringLiteral("Send log information to system administrator"));
        window->ShowPrompt(kCmdHelpTopics);  // no string: the pane keeps its text
        QCOMPARE(window->MessagePaneText(),
                 QStringLiteral("Send log information to system administrator"));
        window->ShowPrompt(kStrReady);
        QCOMPARE(window->MessagePaneText(), QStringLiteral("Ready"));
    }

    void trayMenuHasItsItemsAndHideIsTheDefault() {
        auto window = MakeWindow();
        QStringList texts;
        for (QAction* action : window->TrayMenu()->actions())
            texts << (action->isSeparator() ? "-" : action->text());
        QCOMPARE(texts, (QStringList{"&Hide", "-", "&Options...", "View log file", "-",
                                     "About Vellox...", "Exit"}));
        // The default action is compared by pointer with the first item, so moving another item
        // above Hide fails here as well as in the list of texts.
        QCOMPARE(window->TrayMenu()->defaultAction(), window->TrayMenu()->actions().first());
    }

    // The keyboard reaches every page and the common commands; every toolbar
    // button has a tip and a status tip.
    void keyboardReachesPagesAndCommands() {
        auto window = MakeWindow();
        window->show();
        window->activateWindow();
        // Key shortcuts need the window to be active, and the focus set on the tabs further down
        // does too. Without this wait the first key could arrive too early and be lost.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The steps build on each other, since Ctrl+Tab moves on from the current page. The digit
        // keys count from 1 and the pages from 0, so Ctrl+3 gives page 2. Ctrl+Tab then goes to 3
        // and wraps to 0, and Ctrl+Shift+Tab wraps back from 0 to 3. The last step leaves page 3
        // for the arrow key test below.
        const struct {
            QKeyCombination keys;
            int page;
        } steps[] = {{Qt::CTRL | Qt::Key_3, 2},   {Qt::CTRL | Qt::Key_Tab, 3},
                     {Qt::CTRL | Qt::Key_Tab, 0}, {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, 3},
                     {Qt::CTRL | Qt::Key_1, 0},   {Qt::CTRL | Qt::Key_4, 3}};
        for (const auto& step : steps) {
            QTest::keyClick(window.get(), step.keys.key(), step.keys.keyboardModifiers());
            QCOMPARE(window->Sheet()->ActiveIndex(), step.page);
        }
        // The folder tabs take the focus and move with the arrow keys.
        CFolderTabCtrl* tabs = window->FolderTabs();
        QCOMPARE(tabs->focusPolicy(), Qt::StrongFocus);
        tabs->setFocus();
        QTest::keyClick(tabs, Qt::Key_Left);
        QCOMPARE(window->Sheet()->ActiveIndex(), 2);
        QTest::keyClick(tabs, Qt::Key_Home);
        QCOMPARE(window->Sheet()->ActiveIndex(), 0);

        // Collects the shortcuts by command. Looking up a command that has none inserts an empty
        // sequence, so a missing shortcut shows as a failed comparison.
        std::map<int, QKeySequence> keys;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (!action->shortcut().isEmpty()) keys[action->data().toInt()] = action->shortcut();
        }
        QCOMPARE(keys[kCmdHelpTopics], QKeySequence(Qt::Key_F1));
        QCOMPARE(keys[kCmdRefresh], QKeySequence(Qt::Key_F5));
        QCOMPARE(keys[kCmdRemove], QKeySequence(Qt::Key_Delete));
        QCOMPARE(keys[kCmdExit], QKeySequence(Qt::CTRL | Qt::Key_Q));
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            // Skips buttons that stand for no command: those without a default action and those
            // whose action has no command number.
            if (button->defaultAction() == nullptr ||
                button->defaultAction()->data().toInt() == 0) {
                continue;
            }
            QVERIFY2(!button->defaultAction()->toolTip().isEmpty(),
                     qPrintable(button->objectName()));
            QVERIFY2(!button->defaultAction()->statusTip().isEmpty(),
                     qPrintable(button->objectName()));
        }
    }

    // The tray menu answers while a modal dialog of the program is open.
    void trayMenuWorksWhileADialogIsOpen() {
        auto window = MakeWindow();
        window->Start();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The dialogs are children of the window but live on the stack. They are declared after
        // the window so that they are destroyed first; otherwise the window would delete them as
        // its children.
        QDialog dialog(window.get());
        dialog.setModal(true);
        // Shown with show and not exec, so the test keeps control and can work the menu while the
        // dialog blocks the other windows.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(QApplication::activeModalWidget() == &dialog);
        QMenu* menu = window->TrayMenu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction* hide = menu->actions().first();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(hide).center());
        QTRY_VERIFY(window->IsWindowHidden());

        // Exit from the tray while a dialog runs its own loop: the dialog
        // ends first, then the window closes.
        QSignalSpy closed(window.get(), &CWndListDlg::Closed);
        bool dialogEnded = false;
        // The timer is set before exec because exec does not return until the dialog ends. The
        // callback therefore runs inside the dialog's own loop, and the Exit command in it has to
        // end that dialog. If it did not, the test would stay in exec.
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-100, -100));  // menu away
            window->OnCommand(kCmdExit);
        });
        QDialog running(window.get());
        running.exec();
        dialogEnded = true;
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(dialogEnded);
        dialog.close();
    }

    void doubleClickHidesAndRestoresAndStopsTheAlert() {
        auto window = MakeWindow();
        window->Start();
        QVERIFY(window->isVisible());
        QVERIFY(!window->IsWindowHidden());
        // The double click is handed straight to the tray object, as the fake backend has no icon
        // to click. The first one hides the shown window.
        window->Tray()->HandleDoubleClick();
        QVERIFY(!window->isVisible());
        QVERIFY(window->IsWindowHidden());

        window->StartTrayAlert("Attack from gate");
        QCOMPARE(tray_.tip, QStringLiteral("Attack from gate"));
        QVERIFY(window->Tray()->Flashing());
        QCOMPARE(window->Tray()->FrameCount(), 13);
        // The same double click that restores the window also ends the alert: the flashing stops
        // and the tip goes back from the alert text to the monitoring state.
        window->Tray()->HandleDoubleClick();
        QVERIFY(window->isVisible());
        QVERIFY(!window->IsWindowHidden());
        QVERIFY(!window->Tray()->Flashing());
        // This window runs no monitor: the tray says monitoring is off.
        QCOMPARE(tray_.tip, QStringLiteral("Vellox - monitoring off"));
        QCOMPARE(window->Tray()->State(), TrayState::Off);
    }

    void runMinimizedStartsHidden() {
        // Stored before the window is made. Start then leaves the window hidden in the tray, and
        // the Hide/Restore command has to bring it up for the first time.
        profile_->settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1);
        auto window = MakeWindow();
        window->Start();
        QVERIFY(!window->isVisible());
        QVERIFY(window->IsWindowHidden());
        window->OnCommand(kCmdHideRestore);
        QVERIFY(window->isVisible());
    }

    void aSecondStartBringsForwardOnlyAShownWindow() {
        auto window = MakeWindow();
        window->Start();
        // Start showed the window, so this first command hides it. BringForward must then leave it
        // hidden, and it comes back through the second Hide/Restore.
        window->OnCommand(kCmdHideRestore);
        window->BringForward();
        QVERIFY(!window->isVisible());
        window->OnCommand(kCmdHideRestore);
        window->BringForward();
        QVERIFY(window->isVisible());
    }

    void minimizeHidesInTheTray() {
        auto window = MakeWindow();
        window->Start();
        window->showMinimized();
        // The hide follows the minimizing through the event loop, so the test waits for it and
        // does not check at once.
        QTRY_VERIFY(window->IsWindowHidden());
        QVERIFY(!window->isVisible());
    }

    void withoutTrayTheProgramSaysSoAndGoesOn() {
        // Must be set before MakeWindow: the message about the missing tray is given during
        // creation, and the box is counted before Start is called.
        tray_.available = false;
        auto window = MakeWindow();
        QCOMPARE(prompter_.boxes.size(), 1u);
        QCOMPARE(prompter_.boxes[0].text, std::string("System tray not loaded"));
        QCOMPARE(prompter_.boxes[0].caption, std::string("Vellox"));
        QVERIFY(!window->Tray()->Enabled());
        window->Start();
        window->StartTrayAlert("Attack from x");  // nothing to flash, nothing breaks
        // Minimizing does not hide the window where nothing could bring it back.
        window->showMinimized();
        QCoreApplication::processEvents();  // where a hide would have been queued
        QVERIFY(!window->IsWindowHidden());
        QVERIFY(window->isMinimized());
    }

    void withoutTrayRunMinimizedStartsMinimized() {
        tray_.available = false;
        profile_->settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1);
        auto window = MakeWindow();
        window->Start();
        // With no tray icon to restore it from, a hidden window would be out of reach, so the
        // run-minimized setting gives a minimized window here and not a hidden one.
        QVERIFY(!window->IsWindowHidden());
        QVERIFY(window->isMinimized());
    }

    // What the window's readers take when the profile holds nothing, or only
    // half of the size: the creation size, both toggles off, shown at start.
    void aFreshProfileGivesTheReadersDefaults_data() {
        QTest::addColumn<int>("storedWidth");
        QTest::newRow("nothing stored") << -1;
        // A width without a height does not count as a stored size. The window must be 560 by 380,
        // not 700 by 380.
        QTest::newRow("only CX stored") << 700;
    }
    void aFreshProfileGivesTheReadersDefaults() {
        QFETCH(int, storedWidth);
        if (storedWidth >= 0) {
            profile_->settings.WriteProfileInt(profile::kWindowSize, profile::kWindowWidth,
                                               storedWidth);
        }
        auto window = MakeWindow();
        QCOMPARE(window->size(), QSize(560, 380));
        QCOMPARE(ResolveHostNames.load(), 0);
        QCOMPARE(EstablishedOnly.load(), 0);
        window->Start();
        QVERIFY(window->isVisible());
        QVERIFY(!window->IsWindowHidden());
    }

    void sizeIsRememberedOnlyAfterAResize() {
        {
            auto window = MakeWindow();
            window->Start();
            // Creating and showing the window must not count as a resize by the user. If it did,
            // the default size would be stored after every run; here the width still reads as the
            // default of 0.
            QVERIFY(!window->Resized());
        }
        QCOMPARE(profile_->settings.GetProfileInt(profile::kWindowSize, profile::kWindowWidth, 0),
                 0);
        QSize resizedTo;
        {
            auto window = MakeWindow();
            window->Start();
            resizedTo = window->size() + QSize(40, 30);
            window->resize(resizedTo);
            // The resize is noticed when its event arrives, so the test waits for the flag before
            // closing. Closing is what writes the size, and both halves are written, as one alone
            // would be ignored on the next start.
            QTRY_VERIFY(window->Resized());
            window->close();
        }
        QCOMPARE(profile_->settings.GetProfileInt(profile::kWindowSize, profile::kWindowWidth, 0),
                 resizedTo.width());
        QCOMPARE(profile_->settings.GetProfileInt(profile::kWindowSize, profile::kWindowHeight, 0),
                 resizedTo.height());
        auto window = MakeWindow();
        QCOMPARE(window->size(), resizedTo);
    }

    // A stored size the screen cannot hold (saved on a larger or differently
    // scaled screen) comes back cut to the screen, so the window is on it.
    void aStoredSizeComesBackOnScreen() {
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        profile_->settings.WriteProfileInt(profile::kWindowSize, profile::kWindowWidth,
                                           screen.width() * 2);
        profile_->settings.WriteProfileInt(profile::kWindowSize, profile::kWindowHeight,
                                           screen.height() * 2);
        auto window = MakeWindow();
        window->Start();
        // The minimum size wins over the screen, hence the larger of the two as the limit. On a
        // screen 800 wide, 1600 is stored and the window may be 800 wide at most, unless its
        // minimum is larger.
        QVERIFY2(window->width() <= std::max(screen.width(), window->minimumWidth()),
                 qPrintable(QString::number(window->width())));
        QVERIFY(window->height() <= std::max(screen.height(), window->minimumHeight()));
        QVERIFY(window->width() >= window->minimumWidth());
    }

    void theFrontListAndTheTabsFollowTheWindowSize() {
        auto window = MakeWindow();
        window->Start();
        QWidget* list = window->Sheet()->Network()->Log();
        CFolderTabCtrl* tabs = window->FolderTabs();
        const QSize listBefore = list->size();
        const QRect tabsBefore = tabs->geometry();
        window->resize(window->size() + QSize(40, 30));
        // Waits until the layout has followed the resize; the tab checks after it need no wait of
        // their own. The list takes the whole gain in both directions, while the tab strip gets 40
        // wider, moves down by 30 and keeps its height.
        QTRY_COMPARE(list->size(), listBefore + QSize(40, 30));
        QCOMPARE(tabs->geometry().width(), tabsBefore.width() + 40);
        QCOMPARE(tabs->geometry().y(), tabsBefore.y() + 30);
        QCOMPARE(tabs->height(), tabsBefore.height());
    }

    void windowCannotShrinkBelowItsCreationSize() {
        auto window = MakeWindow();
        const QSize creation = window->size();
        window->Start();
        // From 560 by 380 this asks for 280 by 190, and Qt holds the window at its minimum size.
        window->resize(creation / 2);
        QCOMPARE(window->size(), creation);
    }

    void clearEmptiesTheLogWindowAndRestartsTheMailReport() {
        auto window = MakeWindow();
        QVERIFY(TheMailReportState().bannerPresent);
        window->AddLine("one");
        window->AddLine("two");
        // The report state belongs to the program and not to the window, so the test can pretend
        // that two lines were already mailed. Clear must set this back to 0 along with the list,
        // or the index would point past the end of the emptied log.
        TheMailReportState().firstUnsentLine = 2;
        QCOMPARE(window->LineCount(), 2);
        window->OnCommand(kCmdClear);
        QCOMPARE(window->LineCount(), 0);
        QVERIFY(!TheMailReportState().bannerPresent);
        QCOMPARE(TheMailReportState().firstUnsentLine, 0u);
    }

    // A line of the window's own ahead of the monitor's start-up lines (the
    // missing session bus) leads the log; the first mail report still starts
    // after the start-up lines, with the first attack's record.
    void leadingLineStaysOutOfTheFirstMailReport() {
        auto window = MakeWindow();
        window->AddLeadingLine(kNoSessionBusLine);
        std::vector<std::string> lines;
        for (int i = 0; i < 9; ++i) lines.push_back("start-up line " + std::to_string(i));
        const std::string separator(73, '-');
        lines.push_back(separator);
        lines.push_back("Type of attack: x");
        window->AddLines(lines.data(), lines.size());
        // Lines passed to AddLines are posted to the window; this delivers them now, so the list
        // is complete before it is read.
        window->DeliverPosted();
        QCOMPARE(window->Sheet()->Network()->LineText(0), QString(kNoSessionBusLine));
        std::vector<std::string> shown;
        for (int i = 0; i < window->LineCount(); ++i) {
            shown.push_back(window->Sheet()->Network()->LineText(i).toStdString());
        }
        const MailReport report = ComposeMailReport(shown, TheMailReportState());
        // The leading line is at index 0, the nine start-up lines at 1 to 9 and the separator at
        // 10, so the attack's record starts at 11. Without the leading line it would be 10, so the
        // count must allow for it.
        QCOMPARE(report.start, 11u);
        QCOMPARE(report.lines.front(), std::string("Type of attack: x"));
    }

    // View Log File and Help open the work folder's files with the desktop's
    // handler. Once the desktop says it has none, the log and the help page
    // are shown in windows of ours; a missing file is told with its name.
    void viewLogAndHelpOpenFilesOfTheWorkFolder() {
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString log = QDir(work.path()).filePath("vellox.log");
        const QString help = QDir(work.path()).filePath("vellox-help.html");
        std::vector<QString> opened;
        int answer = kOpenNoAssociation;
        // Stands in for the desktop and answers at once with the current value of answer, which is
        // captured by reference and changed later in the test. Each target is noted, so the end of
        // the test can tell which files were really handed over.
        CurrentDesktopOpener() = [&](const QString& target, const OpenDone& done) {
            opened.push_back(target);
            done(answer);
        };
        auto window = MakeWindow();
        auto lastBox = [this] { return QString::fromStdString(prompter_.boxes.back().text); };

        window->OnCommand(kCmdViewLog);  // no log yet: nothing to open
        QCOMPARE(prompter_.boxes.size(), 1u);
        QCOMPARE(lastBox(), "The log file " + log +
                                " can't be opened: it does not exist yet, since no attack has "
                                "been recorded.");
        QVERIFY(window->LogWindow() == nullptr);
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Attack record\n");
        file.close();
        window->OnCommand(kCmdViewLog);  // no handler for text files: our own window
        QCOMPARE(prompter_.boxes.size(), 1u);
        // With no handler for the file the text is shown in the window's own viewer and no further
        // box appears. The note in that viewer names the log's path.
        QVERIFY(window->LogWindow() != nullptr && window->LogWindow()->isVisible());
        QCOMPARE(window->LogWindow()->Text(), QStringLiteral("Attack record\n"));
        QVERIFY(window->LogWindow()->Note().contains(log));
        window->LogWindow()->hide();

        window->OnCommand(kCmdHelpTopics);  // no help page: said so, our own copy shown
        QCOMPARE(prompter_.boxes.size(), 2u);
        QCOMPARE(lastBox(), "The help file " + help +
                                " can't be opened: it is missing.\nVellox shows its own copy "
                                "instead.");
        QVERIFY(window->HelpWindow() != nullptr && window->HelpWindow()->isVisible());
        auto* page = window->HelpWindow()->findChild<QTextBrowser*>("helpPage");
        QVERIFY(page->toPlainText().contains("Vellox"));
        window->HelpWindow()->hide();

        QFile helpFile(help);
        QVERIFY(helpFile.open(QIODevice::WriteOnly));
        helpFile.write("<html><body>local help</body></html>");
        helpFile.close();
        window->OnCommand(kCmdHelpTopics);  // no handler for web pages: shown by us, no box
        QCOMPARE(prompter_.boxes.size(), 2u);
        QVERIFY(window->HelpWindow()->isVisible());
        // The page found earlier is still the one in use, so the help window is kept and loaded
        // again, now from the file and not from the built-in copy.
        QCOMPARE(page->toPlainText(), QStringLiteral("local help"));
        window->HelpWindow()->hide();

        answer = kOpenSucceeded;
        window->OnCommand(kCmdViewLog);
        window->OnCommand(kCmdHelpTopics);
        QCOMPARE(prompter_.boxes.size(), 2u);
        QVERIFY(!window->HelpWindow()->isVisible());
        QVERIFY(!window->LogWindow()->isVisible());
        // The opener and the current folder are shared by the whole program. The opener refers to
        // locals of this test, so it is replaced before they go out of scope, and the folder is
        // left before QTemporaryDir removes it.
        CurrentDesktopOpener() = OpenWithDefaultHandler;
        QDir::setCurrent(previous);
        // Four calls and not six: a missing file is found out before the desktop is asked, so the
        // first View Log and the first Help leave no entry.
        QCOMPARE(opened, (std::vector<QString>{log, help, log, help}));
    }

    void optionsAndAboutAreOffWhileTheirDialogRuns() {
        auto window = MakeWindow();
        // Starts as true so that a handler that is never called fails the check below. The handler
        // takes the place of the Options dialog, and the command must be disabled just while it
        // runs.
        bool enabledInside = true;
        window->SetOptionsHandler([&] { enabledInside = window->IsCommandEnabled(kCmdOptions); });
        window->OnCommand(kCmdOptions);
        QVERIFY(!enabledInside);
        QVERIFY(window->IsCommandEnabled(kCmdOptions));

        // About opens a real modal dialog, so the check is queued first and runs inside that
        // dialog's loop. Accepting the dialog there lets OnCommand return.
        QTimer::singleShot(0, [&] {
            enabledInside = window->IsCommandEnabled(kCmdAbout);
            if (QWidget* about = QApplication::activeModalWidget()) {
                QCOMPARE(about->windowTitle(), QStringLiteral("About Vellox"));
                static_cast<QDialog*>(about)->accept();
            }
        });
        window->OnCommand(kCmdAbout);
        QVERIFY(!enabledInside);
        QVERIFY(window->IsCommandEnabled(kCmdAbout));
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the private slots as tests.
// As the class with Q_OBJECT is defined in this source file, its moc output has to be included
// after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
