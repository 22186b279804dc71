// What the warnings and the tray tell of an attack, and the warning as a
// desktop notification: its actions, its updates and when the box comes
// instead.
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include "GuiFakes.h"
#include "engine/EngineServices.h"
#include "platform/ProfileNames.h"
#include "shell/AttackDialogs.h"
#include "shell/AttackNotices.h"
#include "shell/DesktopNotifications.h"
#include "shell/ReportDialogs.h"

using namespace vellox;

namespace {

AttackEvent Scan(const std::string& name, int port = 139) {
    AttackEvent event;
    event.type = AttackPortScan;
    event.direction = Incoming;
    event.sourceAddress = IpAddress::FromV4(0x0700000a);  // 10.0.0.7
    event.destinationAddress = IpAddress::FromV4(0x0200000a);
    event.sourcePort = port;  // a scan's record is the station's reset
    event.destinationPort = 1999;
    event.hackerName = name;
    return event;
}

AttackEvent Infection() {
    AttackEvent event = Scan("");
    event.type = AttackNetBus1x;
    event.direction = Outgoing;
    event.infected = true;
    event.destinationAddress = IpAddress::FromV4(0x0700000a);
    event.sourcePort = 1031;
    event.destinationPort = 12345;
    return event;
}

struct Shown {
    unsigned replaces;
    QString body;
    QStringList actions;
};

class FakeServer : public NotificationServer {
  public:
    explicit FakeServer(bool* running, std::vector<Shown>* shown)
        : running_(running), shown_(shown) {}
    bool Available() override { return *running_; }
    unsigned Notify(unsigned replaces, const QString&, const QString& body,
                    const QStringList& actions) override {
        shown_->push_back({replaces, WithoutJoiners(body), actions});
        return replaces != 0 ? replaces : ++last_;
    }
    void Close(unsigned id) override {
        if (onClosed) onClosed(id);
    }

  private:
    bool* running_;
    std::vector<Shown>* shown_;
    unsigned last_ = 40;
};

// Where a laid-out text starts its lines, in characters of the text.
std::vector<int> LineStarts(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

}  // namespace

class AttackNoticesTest : public QObject {
    Q_OBJECT

  private slots:
    void warningsAndTipsNameTheAttackAndWhoCame_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("scan");  // the scan record's detail
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("tip");
        QTest::newRow("no name known")
            << "" << "" << "TCP port scanning from 10.0.0.7, ports 1999->139"
            << "Attack from 10.0.0.7: TCP port scanning";
        QTest::newRow("name known")
            << "scanner.example" << "" << "TCP port scanning from 10.0.0.7 (scanner.example), ports 1999->139"
            << "Attack from scanner.example (10.0.0.7): TCP port scanning";
        // The tip holds 63 characters: the name gives way, address and type stay.
        QTest::newRow("long name")
            << "a-very-long-host-name.of.somebody.example" << ""
            << "TCP port scanning from 10.0.0.7 (a-very-long-host-name.of.somebody.example), "
               "ports 1999->139"
            << "Attack from a-very-long-host-n... (10.0.0.7): TCP port scanning";
        // A scan record names its ports itself.
        QTest::newRow("scan record")
            << "" << "5 ports 21-80 (23, 80, 22, 21, 25) on 10.0.0.2"
            << "TCP port scanning from 10.0.0.7, 5 ports 21-80 (23, 80, 22, 21, 25) on 10.0.0.2"
            << "Attack from 10.0.0.7: TCP port scanning";
    }
    void warningsAndTipsNameTheAttackAndWhoCame() {
        QFETCH(QString, name);
        QFETCH(QString, scan);
        QFETCH(QString, details);
        QFETCH(QString, tip);
        AttackEvent event = Scan(name.toStdString());
        event.scanDetail = scan.toStdString();
        QCOMPARE(AttackTip(event, 63), tip);
        QVERIFY(tip.size() <= 63);
        test::MemoryProfile profile;
        QWidget owner;
        ReportDialogs dialogs(&owner, [] { return false; });
        dialogs.Show(event);
        QVERIFY(dialogs.OpenWarning() != nullptr);
        // The box keeps its own text and names the attack after it.
        QVERIFY(dialogs.OpenWarning()->Text().startsWith("Some one tries to hack YOU."));
        QVERIFY(dialogs.OpenWarning()->Text().endsWith("\n\n" + details));
        dialogs.CloseAll();
        dialogs.Show(Infection());
        QVERIFY(dialogs.OpenAlert()->Text().endsWith(
            "\n\nAttention! NetBus 1.x intrusion from 10.0.0.7, ports 1031->12345"));
        dialogs.CloseAll();
    }

    // At every width a line breaks only at a blank or at the line's own
    // end, never inside an address, a name or a port pair.
    void latestAttackNeverWrapsInsideAnEndpoint_data() {
        QTest::addColumn<QString>("latest");
        QTest::newRow("IPv4, hyphenated name")
            << "TCP port scanning from 10.0.0.7 (gate-2.far-away.example), ports 1999->139";
        QTest::newRow("IPv6") << "TCP port scanning from fd00:200:5::1, ports 1999->139";
    }
    void latestAttackNeverWrapsInsideAnEndpoint() {
        QFETCH(QString, latest);
        const QString text = LaterAttacksText(12, latest);
        QCOMPARE(WithoutJoiners(text),
                 "12 more attacks came while this message was open. The latest:\n" + latest);
        const QFont font;
        const int widest = QFontMetrics(font).horizontalAdvance(text);
        for (int width = 30; width < widest; width += 3) {
            for (int start : LineStarts(text, font, width)) {
                if (start == 0) continue;
                const QChar before = text.at(start - 1);
                QVERIFY2(before == ' ' || before == '\n',
                         qPrintable(QStringLiteral("width %1 breaks at \"%2|%3\"")
                                        .arg(width)
                                        .arg(text.mid(start - 6, 6), text.mid(start, 6))));
            }
        }
    }

    // With a server running the warning is a notification: later attacks
    // update it, "Show" brings the window up, "Do not show again" is the
    // box's "do not show". Without a server, or with the box chosen, the box.
    void warningIsANotificationWhereAServerRuns() {
        test::MemoryProfile profile;
        bool running = true;
        std::vector<Shown> shown;
        int windowShown = 0;
        QWidget owner;
        ReportDialogs dialogs(&owner, [] { return false; });
        auto server = std::make_unique<FakeServer>(&running, &shown);
        FakeServer* fake = server.get();
        dialogs.UseNotifications(std::move(server), [&windowShown] { ++windowShown; });

        dialogs.Show(Scan("scanner.example"));
        QVERIFY(dialogs.OpenDialog() == nullptr);
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].replaces, 0u);
        QCOMPARE(shown[0].body,
                 QStringLiteral("TCP port scanning from 10.0.0.7 (scanner.example), ports 1999->139"));
        QVERIFY(shown[0].actions.contains("Show") && shown[0].actions.contains("Do not show again"));
        const unsigned id = dialogs.OpenNotification();
        dialogs.Show(Scan("", 445));
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[1].replaces, id);
        QCOMPARE(shown[1].body, QStringLiteral("1 more attack came while this message was open. "
                                               "The latest:\nTCP port scanning from 10.0.0.7, "
                                               "ports 1999->445"));
        QCOMPARE(shown[1].actions, shown[0].actions);

        // The infected alert asks a question: always the box.
        dialogs.Show(Infection());
        QVERIFY(dialogs.OpenAlert() != nullptr);
        dialogs.CloseAll();

        fake->onAction(id, "show");
        QCOMPARE(windowShown, 1);
        QCOMPARE(dialogs.OpenNotification(), 0u);
        dialogs.Show(Scan(""));
        QCOMPARE(shown.back().replaces, 0u);  // a new one after the old went
        fake->onAction(dialogs.OpenNotification(), "never");
        QCOMPARE(profile.settings.GetProfileInt("Settings", "WarningNotShow", 0), 1);
        QCOMPARE(windowShown, 1);
        const std::size_t before = shown.size();
        dialogs.Show(Scan(""));
        QCOMPARE(shown.size(), before);
        QVERIFY(dialogs.OpenDialog() == nullptr);

        // No server answering, or the box chosen: the box.
        profile.settings.WriteProfileInt("Settings", "WarningNotShow", 0);
        running = false;
        dialogs.Show(Scan(""));
        QVERIFY(dialogs.OpenWarning() != nullptr);
        dialogs.CloseAll();
        running = true;
        profile.settings.WriteProfileInt("Settings", profile::kWarningStyle, 1);
        dialogs.Show(Scan(""));
        QVERIFY(dialogs.OpenWarning() != nullptr);
        QCOMPARE(shown.size(), before);
        dialogs.CloseAll();
    }
};

QTEST_MAIN(AttackNoticesTest)
#include "attack_notices_test.moc"
