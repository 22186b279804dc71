// Outside text that looks like markup (a host name from a hosts file or
// mDNS) shows as it is in the tray tip and in an open dialog's line about
// later attacks, never as rich text.
#include <QLabel>
#include <QTest>

#include "GuiFakes.h"
#include "ShownText.h"
#include "shell/AttackDialogs.h"
#include "shell/CSystemTray.h"

using namespace vellox;

class PlainTextTest : public QObject {
    Q_OBJECT

  private slots:
    void trayTipShowsAHostNameAsItIs() {
        test::TrayRecord record;
        CSystemTray tray(std::make_unique<test::FakeTrayBackend>(&record));
        const QString first = "Vellox " + test::kMarkupHost;
        QVERIFY(tray.AddIcon(first, 102, nullptr, [](int) {}));
        QCOMPARE(test::ShownToolTip(record.tip), first);
        const QString attack = "Attack from " + test::kMarkupHost;
        tray.SetState(TrayState::Attack, attack);
        QCOMPARE(test::ShownToolTip(record.tip), attack);
        QCOMPARE(tray.Tip(), attack);
        // Text without markup reaches the tray unchanged.
        QVERIFY(tray.SetTip("Attack from a&b <3"));
        QCOMPARE(record.tip, QStringLiteral("Attack from a&b <3"));
    }

    void laterAttacksLineShowsAHostNameAsItIs() {
        CAlertDlg alert;
        CWarningDlg warning;
        for (LaterAttacksLabel* later : {&alert.LaterAttacks(), &warning.LaterAttacks()}) {
            later->Show(2, "Hacker IP: 10.0.0.9 (" + test::kMarkupHost + ")");
        }
        for (QDialog* dialog : std::initializer_list<QDialog*>{&alert, &warning}) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("laterAttacks"));
            QVERIFY(label != nullptr);
            QCOMPARE(test::Shown(*label),
                     "2 more attacks came while this message was open. The latest:\nHacker IP: "
                     "10.0.0.9 (" + test::kMarkupHost + ")");
        }
    }
};

QTEST_MAIN(PlainTextTest)
#include "plain_text_test.moc"
