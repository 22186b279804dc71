// The alert and the warning: texts, captions and the answers each way of
// closing gives.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>

#include "GuiFakes.h"
#include "engine/EngineServices.h"
#include "shell/AttackDialogs.h"
#include "shell/DisconnectRun.h"
#include "shell/ReportDialogs.h"

using namespace vellox;

namespace {

// Counts hang-ups; there is one connection to hang up.
class CountingDialUp : public DialUp {
  public:
    // Replaces whatever `out` held with a single default entry, so one Disconnect should lead to
    // exactly one HangUp call. The size argument is ignored.
    bool EnumerateConnections(std::vector<DialUpConnection>& out, std::size_t) override {
        out = {DialUpConnection{}};
        return true;
    }
    bool HangUp(const DialUpConnection&) override {
        ++hangUps;
        return true;
    }
    // Atomic because the hang-up runs off the test's thread while the test body reads the total.
    std::atomic<int> hangUps{0};
};

// One connection to hang up, or none; nmcli there or not.
class ScriptedDialUp : public DialUp {
  public:
    // Fills `out` even when it reports failure, so a caller can meet a false result together with
    // a list that is not empty.
    bool EnumerateConnections(std::vector<DialUpConnection>& out, std::size_t) override {
        out = active;
        return clientPresent;
    }
    bool HangUp(const DialUpConnection&) override { return true; }
    bool ClientPresent() const override { return clientPresent; }
    bool TurnNetworkingOff() override {
        ++offs;
        return true;
    }
    // `active` and `clientPresent` are plain, unlike `offs`: the test changes them only between
    // runs, once it has seen Running() return false.
    std::vector<DialUpConnection> active;
    bool clientPresent = true;
    std::atomic<int> offs{0};
};

// `infected` sets type, direction and flag together: true gives an outgoing NetBus event, false an
// incoming port scan. Only the destination port varies otherwise, so the tests tell events apart
// by it.
AttackEvent Attack(bool infected, int port) {
    AttackEvent event;
    event.type = infected ? AttackNetBus1x : AttackPortScan;
    event.direction = infected ? Outgoing : Incoming;
    event.infected = infected;
    // The first octet sits in the lowest byte: 0x0a gives 10, the two zero bytes follow, and 0x07
    // in the top byte gives the last 7.
    event.sourceAddress = IpAddress::FromV4(0x0700000a);       // 10.0.0.7
    event.destinationAddress = IpAddress::FromV4(0x0700000a);  // 10.0.0.7
    event.sourcePort = 1031;
    event.destinationPort = port;
    return event;
}

// Acts on the dialog once its modal loop runs.
template <typename Action>
void WhenShown(QDialog& dialog, Action action) {
    // A zero timer fires only when an event loop runs, here the one inside Run(), so this must be
    // called before Run() blocks. With the dialog as context, the call is dropped if the dialog is
    // destroyed first; `action` is copied because it outlives this function.
    QTimer::singleShot(0, &dialog, [&dialog, action] { action(dialog); });
}
}  // namespace

class AttackDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void alertTextAndButtons() {
        CAlertDlg alert;
        QCOMPARE(alert.windowTitle(), QStringLiteral("Vellox Alert"));
        auto* text = alert.findChild<QLabel*>("text1026");
        QVERIFY(text);
        QCOMPARE(text->text(),
                 QStringLiteral("You are INFECTED with trojan virus. It's highly recomended that "
                                "you disconnect from the internet and remove the virus."));
        // The default button is the one Enter presses, so a hasty Enter disconnects.
        QVERIFY(alert.DisconnectButton()->isDefault());
        QCOMPARE(alert.ContinueButton()->text(), QStringLiteral("Continue"));
    }

    // The column names and types must match the QFETCH lines in alertAnswers, which runs once per
    // row. Escape is expected to answer like Continue.
    void alertAnswers_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("Disconnect") << 0 << true;
        QTest::newRow("Continue") << 1 << false;
        QTest::newRow("Escape") << 2 << false;
    }
    void alertAnswers() {
        QFETCH(int, way);
        QFETCH(bool, disconnect);
        CAlertDlg alert;
        WhenShown(alert, [way](QDialog& dialog) {
            auto& self = static_cast<CAlertDlg&>(dialog);
            if (way == 0) QTest::mouseClick(self.DisconnectButton(), Qt::LeftButton);
            if (way == 1) QTest::mouseClick(self.ContinueButton(), Qt::LeftButton);
            if (way == 2) QTest::keyClick(&self, Qt::Key_Escape);
        });
        // Run() blocks until the queued action closes the dialog, and its result is true for
        // Disconnect alone.
        QCOMPARE(alert.Run(), disconnect);
    }

    void warningAnswers_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("doNotShow");
        QTest::newRow("OK") << false << false << true << false;
        QTest::newRow("ticked, OK") << true << false << true << true;
        // A tick counts only together with OK: leaving by Escape must report `doNotShow` as false
        // although the box was ticked.
        QTest::newRow("ticked, Escape") << true << true << false << false;
    }
    void warningAnswers() {
        QFETCH(bool, tick);
        QFETCH(bool, escape);
        QFETCH(bool, accepted);
        QFETCH(bool, doNotShow);
        CWarningDlg warning;
        QCOMPARE(warning.windowTitle(), QStringLiteral("Vellox Warning"));
        QCOMPARE(warning.DoNotShowBox()->text(), QStringLiteral("Do not show in the future"));
        WhenShown(warning, [tick, escape](QDialog& dialog) {
            auto& self = static_cast<CWarningDlg&>(dialog);
            // The tick has to come first, since either of the next steps closes the dialog.
            if (tick) QTest::mouseClick(self.DoNotShowBox(), Qt::LeftButton);
            if (escape) {
                QTest::keyClick(&self, Qt::Key_Escape);
            } else {
                QTest::mouseClick(self.OkButton(), Qt::LeftButton);
            }
        });
        const WarningAnswer answer = warning.Run();
        QCOMPARE(answer.accepted, accepted);
        QCOMPARE(answer.doNotShow, doNotShow);
    }

    // One dialog at a time: later attacks are counted in the open warning; an
    // infected one waits for the warning to close and then gets its alert,
    // whose Disconnect hangs up (off this thread). "WarningNotShow" keeps the
    // warning closed but never the alert.
    void reportDialogsComeOneAtATime() {
        test::MemoryProfile profile;
        CountingDialUp dialUp;
        SetEngineDialUp(&dialUp);
        {
            // The inner scope destroys the dialogs and their owner while `dialUp` is still
            // installed and the profile still exists.
            QWidget owner;
            ReportDialogs dialogs(&owner, [] { return false; });
            dialogs.Show(Attack(false, 139));
            QVERIFY(dialogs.OpenWarning() != nullptr);
            dialogs.Show(Attack(false, 445));
            dialogs.Show(Attack(true, 12345));
            QVERIFY(dialogs.OpenAlert() == nullptr);
            // The port scan on 445 and the infected attack both count, giving 2. The latest is the
            // infected one, whose source port 1031 and destination port 12345 make up
            // "1031->12345".
            QCOMPARE(dialogs.OpenWarning()->LaterAttacks().Text(),
                     QStringLiteral("2 more attacks came while this message was open. The latest:\n"
                                    "Attention! NetBus 1.x intrusion from 10.0.0.7, ports "
                                    "1031->12345"));
            dialogs.OpenWarning()->DoNotShowBox()->setChecked(true);
            dialogs.OpenWarning()->OkButton()->click();
            QCOMPARE(profile.settings.GetProfileInt("Settings", "WarningNotShow", 0), 1);
            // No events are served after the click, so the waiting alert has to open within the
            // closing of the warning.
            QVERIFY(dialogs.OpenAlert() != nullptr);
            dialogs.OpenAlert()->DisconnectButton()->click();
            QVERIFY(dialogs.OpenDialog() == nullptr);
            dialogs.Show(Attack(false, 139));
            QVERIFY(dialogs.OpenDialog() == nullptr);  // switched off
            dialogs.Show(Attack(true, 12345));
            QVERIFY(dialogs.OpenAlert() != nullptr);
            dialogs.OpenAlert()->ContinueButton()->click();
        }
        SetEngineDialUp(nullptr);
        // Two alerts were answered, but only the first with Disconnect, hence 1. Nothing waits
        // here, so the hang-up must be finished by the time the scope above ends.
        QCOMPARE(dialUp.hangUps.load(), 1);
    }

    // "Disconnect" is never silent: a message says what it hung up, or that
    // the network stays connected, and offers to turn networking off where
    // NetworkManager's client is there.
    void disconnectSaysWhatItDid() {
        test::MemoryProfile profile;
        ScriptedDialUp dialUp;
        SetEngineDialUp(&dialUp);
        QWidget owner;
        ReportDialogs dialogs(&owner, [] { return false; });
        // Raises an infected alert, presses Disconnect and serves events until the run has ended
        // and left a message. Returns that box if its text begins with `expected`; on a timeout or
        // another text it returns null, which the callers check.
        auto disconnectAnd = [&](const char* expected) -> QMessageBox* {
            dialogs.Show(Attack(true, 12345));
            dialogs.OpenAlert()->DisconnectButton()->click();
            if (!test::ServeUntil([&] {
                    return !dialogs.Disconnect()->Running() &&
                           dialogs.Disconnect()->Message() != nullptr;
                }))
                return nullptr;
            QMessageBox* box = dialogs.Disconnect()->Message();
            if (!box->text().startsWith(QString::fromUtf8(expected))) {
                qWarning() << box->text();
                return nullptr;
            }
            return box;
        };
        auto offButton = [](QMessageBox* box) {
            return box->findChild<QPushButton*>(DisconnectRun::kNetworkingOffName);
        };

        QMessageBox* box = disconnectAnd("No dial-up connection was active; the network stays "
                                         "connected.");
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        QVERIFY(offButton(box) != nullptr);
        offButton(box)->click();
        // Message() is asked again each time, because the box shown after the click need not be
        // the one held in `box`.
        QVERIFY(test::ServeUntil([&] {
            return !dialogs.Disconnect()->Running() &&
                   dialogs.Disconnect()->Message()->text().startsWith("Networking is off");
        }));
        QCOMPARE(dialUp.offs.load(), 1);
        // With networking already off, the offer must not be made again.
        QVERIFY(offButton(dialogs.Disconnect()->Message()) == nullptr);

        dialUp.active = {{"2c0d-11bb", "gsm", "Mobile"}};
        QVERIFY(disconnectAnd("Hung up: \"Mobile\" (gsm).") != nullptr);

        // `active` still lists "Mobile", so this also checks that a failed listing wins over the
        // entries it filled in.
        dialUp.clientPresent = false;
        box = disconnectAnd("Nothing was disconnected: dial-up connections are hung up through "
                            "NetworkManager, and its program nmcli is not installed");
        QVERIFY(box != nullptr);
        QVERIFY(offButton(box) == nullptr);
        // `dialogs` outlives the reset on the next line, so everything is closed while `dialUp` is
        // still installed.
        dialogs.CloseAll();
        SetEngineDialUp(nullptr);
    }

    void warningTextKeepsItsTwoBlanks() {
        CWarningDlg warning;
        bool found = false;
        for (QLabel* label : warning.findChildren<QLabel*>()) {
            // Searches every label, so the test does not depend on an object name; `found` stays
            // true after the first match.
            found = found || label->text().contains("he could  not do it");
        }
        QVERIFY(found);
    }
};

// Supplies a main() that creates the QApplication these widgets need.
QTEST_MAIN(AttackDialogsTest)
#include "attack_dialogs_test.moc"
