// The tray icon: tip limit, operations without an icon, the alert's frame
// sequence, restarting and stopping the flash, the double click, the
// activations of every kind of tray host and the icon of each state.
#include <QTest>

#include "GuiFakes.h"
#include "shell/CSystemTray.h"

using namespace vellox;

// The tray under test writes to a fake backend, and the backend notes tip, icon changes, menu and
// visibility in record_. Tests compare that record with the tray's own answers. Flash steps and
// clock are driven by hand, so no test waits for real time to pass.
class SystemTrayTest : public QObject {
    Q_OBJECT

    test::TrayRecord record_;
    // The tray gets only the raw pointer. Trays are local to a test function, so they are gone
    // before init() replaces the menu.
    std::unique_ptr<QMenu> menu_;
    // Commands in the order the tray's callback delivered them.
    std::vector<int> sent_;

    std::unique_ptr<CSystemTray> MakeTray(bool add = true) {
        auto tray =
            std::make_unique<CSystemTray>(std::make_unique<test::FakeTrayBackend>(&record_));
        if (add)
            tray->AddIcon("Vellox", 102, menu_.get(),
                          [this](int command) { sent_.push_back(command); });
        return tray;
    }

    // Takes `count` flash steps and notes the icon number after each one; 0 stands for a blank.
    static std::vector<int> Steps(CSystemTray& tray, int count) {
        std::vector<int> shown;
        for (int i = 0; i < count; ++i) {
            tray.FlashStep();
            shown.push_back(tray.CurrentIconNumber());
        }
        return shown;
    }

  private slots:
    // Runs before each test function and each data row, so neither tray record, commands nor menu
    // carry over.
    void init() {
        record_ = test::TrayRecord{};
        sent_.clear();
        menu_ = std::make_unique<QMenu>();
        // The action's data is the command number: it is what reaches sent_ and what
        // SetDefaultItem can look up.
        menu_->addAction("&Hide")->setData(40020);
        menu_->addSeparator();
        menu_->addAction("Exit")->setData(57665);
    }

    void tipIsCutToSixtyThreeCharacters() {
        auto tray = MakeTray();
        // 12 characters and 80 more make 92, so the cut falls inside the run of "h" and leaves 51
        // of them.
        const QString longTip = "Attack from " + QString(80, QLatin1Char('h'));
        QVERIFY(tray->SetTip(longTip));
        QCOMPARE(record_.tip, longTip.left(63));
        QCOMPARE(tray->Tip().size(), 63);
    }

    void withoutIconEverythingFails() {
        // Set before MakeTray, so that AddIcon already meets a desktop without a tray.
        record_.available = false;
        auto tray = MakeTray();
        QVERIFY(!tray->Enabled());
        QVERIFY(!tray->SetTip("x"));
        QVERIFY(!tray->ChangeIcon(QIcon(), 102));
        QVERIFY(tray->CurrentIcon().isNull());
        QCOMPARE(tray->CurrentIconNumber(), -1);
        // Loading and starting still report success without an icon; what counts is that the step
        // and the stop after them change no icon, as iconChanges shows.
        QVERIFY(tray->LoadFrames(102, 114));
        QVERIFY(tray->StartFlashing(50, -1));
        tray->FlashStep();
        tray->StopFlashing();
        QCOMPARE(record_.iconChanges, 0);
    }

    void alertFramesShowBlanksThenThePictures() {
        auto tray = MakeTray();
        // A range that runs backwards is refused. The right one includes both ends: 102 to 114
        // gives 13 frames.
        QVERIFY(!tray->LoadFrames(114, 102));
        QVERIFY(tray->LoadFrames(102, 114));
        QCOMPARE(tray->FrameCount(), 13);
        QVERIFY(tray->StartFlashing(50, -1));
        // Frame 1 first: nine blanks (103 to 111), the three alert pictures,
        // the normal picture (frame 0), and round again.
        std::vector<int> expected(9, 0);
        // Frame n is picture 102 + n, so 112 is frame 10. Thirteen steps go once round and end on
        // 102; the fourteenth is frame 1 again, a blank.
        expected.insert(expected.end(), {112, 113, 114, 102, 0});
        QCOMPARE(Steps(*tray, 14), expected);
    }

    void restartingRestoresThenStartsFromFrameOne() {
        auto tray = MakeTray();
        tray->LoadFrames(102, 114);
        tray->StartFlashing(50, -1);
        // Nine blanks and then the first alert picture, so the restart below happens while 112 is
        // showing.
        Steps(*tray, 10);
        QCOMPARE(tray->CurrentIconNumber(), 112);
        // Started again without a stop. If 112 were saved as the normal picture here, the last
        // StopFlashing would leave the tray on an alert picture.
        tray->StartFlashing(50, -1);
        // The saved picture came back before it was saved again.
        QCOMPARE(tray->CurrentIconNumber(), 102);
        QCOMPARE(Steps(*tray, 1), std::vector<int>{0});
        tray->StopFlashing();
        QVERIFY(!tray->Flashing());
        QCOMPARE(tray->CurrentIconNumber(), 102);
    }

    void flashEndsAfterItsDuration() {
        auto tray = MakeTray();
        // The tray's clock reads this variable by reference, so assigning to it moves the time. It
        // is installed before StartFlashing, which makes 1000 the start.
        std::time_t now = 1000;
        tray->SetClock([&] { return now; });
        tray->LoadFrames(102, 114);
        tray->StartFlashing(50, 2);
        now = 1002;  // two seconds: not more than the duration
        tray->FlashStep();
        QVERIFY(tray->Flashing());
        // 1003 - 1000 = 3 is more than 2, so this step ends the flash and brings the normal
        // picture back.
        now = 1003;
        tray->FlashStep();
        QVERIFY(!tray->Flashing());
        QCOMPARE(tray->CurrentIconNumber(), 102);
    }

    void doubleClickSendsTheDefaultItem() {
        auto tray = MakeTray();
        // With true the number is a position in the menu, with false a command number. Position 0
        // is "&Hide" and sends 40020; position 9 lies past the three entries and is refused.
        QVERIFY(tray->SetDefaultItem(0, true));
        tray->HandleDoubleClick();
        QVERIFY(tray->SetDefaultItem(57665, false));
        QCOMPARE(menu_->defaultAction()->text(), QStringLiteral("Exit"));
        tray->HandleDoubleClick();
        QCOMPARE(sent_, (std::vector<int>{40020, 57665}));
        QVERIFY(!tray->SetDefaultItem(9, true));
    }

    // What the tray hosts report for one user action, and how often the
    // default command runs for it (double-click interval 400 ms).
    void activationOnEveryTrayHost_data() {
        QTest::addColumn<std::vector<int>>("reasons");  // QSystemTrayIcon reasons
        QTest::addColumn<std::vector<int>>("atMs");
        QTest::addColumn<int>("runs");
        const int trigger = QSystemTrayIcon::Trigger;
        const int twice = QSystemTrayIcon::DoubleClick;
        QTest::newRow("StatusNotifierItem click")
            << std::vector<int>{trigger} << std::vector<int>{0} << 1;
        QTest::newRow("XEmbed double click")
            << std::vector<int>{trigger, twice} << std::vector<int>{0, 250} << 1;
        QTest::newRow("StatusNotifierItem double click as two clicks")
            << std::vector<int>{trigger, trigger} << std::vector<int>{0, 250} << 1;
        // The third report carries the same time as the second and still belongs to the one user
        // action.
        QTest::newRow("StatusNotifierItem double click as three reports")
            << std::vector<int>{trigger, trigger, twice} << std::vector<int>{0, 250, 250} << 1;
        // The third report comes 750 ms after the second, beyond the 400 ms interval, so it begins
        // a new action; the fourth, 250 ms later, belongs to it.
        QTest::newRow("two double clicks a second apart")
            << std::vector<int>{trigger, twice, trigger, twice}
            << std::vector<int>{0, 250, 1000, 1250} << 2;
        QTest::newRow("double click reported alone")
            << std::vector<int>{twice} << std::vector<int>{0} << 1;
        QTest::newRow("two clicks a second apart")
            << std::vector<int>{trigger, trigger} << std::vector<int>{0, 1000} << 2;
        // At 1500 ms the first click is long past, so the double click counts as an action of its
        // own.
        QTest::newRow("click, later double click")
            << std::vector<int>{trigger, twice} << std::vector<int>{0, 1500} << 2;
        QTest::newRow("context and middle button")
            << std::vector<int>{QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}
            << std::vector<int>{0, 10} << 0;
    }
    void activationOnEveryTrayHost() {
        QFETCH(std::vector<int>, reasons);
        QFETCH(std::vector<int>, atMs);
        QFETCH(int, runs);
        // One filter for the whole row, since its answer depends on the reports before; a new one
        // per row keeps rows apart.
        TrayActivationFilter filter;
        int accepted = 0;
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            accepted += filter.Accept(static_cast<QSystemTrayIcon::ActivationReason>(reasons[i]),
                                      100000 + atMs[i], 400)
                            ? 1
                            : 0;
        }
        QCOMPARE(accepted, runs);
    }

    void iconAndTipFollowTheState() {
        auto tray = MakeTray();
        tray->SetState(TrayState::Off);
        QCOMPARE(record_.tip, QStringLiteral("Vellox - monitoring off"));
        QCOMPARE(tray->CurrentIconNumber(), 0);
        // No frames were loaded in this test: SetState has to get the flash going by itself. The
        // text passed becomes the tip.
        tray->SetState(TrayState::Attack, QStringLiteral("Attack from 10.0.0.9"));
        QVERIFY(tray->Flashing());
        QCOMPARE(record_.tip, QStringLiteral("Attack from 10.0.0.9"));
        tray->SetState(TrayState::Monitoring);
        QVERIFY(!tray->Flashing());
        // Leaving the alert shows the normal picture, not the 0 that Off had shown before the
        // flash began.
        QCOMPARE(tray->CurrentIconNumber(), 102);
        QCOMPARE(record_.tip, QStringLiteral("Vellox"));
    }

    void removeHidesTheIcon() {
        auto tray = MakeTray();
        QVERIFY(record_.shown);
        QCOMPARE(record_.menu, menu_.get());
        // The tray object lives on after this, but behaves as one without an icon: SetTip fails
        // again.
        tray->RemoveIcon();
        QVERIFY(!record_.shown);
        QVERIFY(!tray->SetTip("x"));
    }
};

QTEST_MAIN(SystemTrayTest)
#include "system_tray_test.moc"
