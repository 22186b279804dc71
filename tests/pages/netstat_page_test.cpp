// The connection-table page: sockets the test opens in the real tables, the
// established-only filter, a second refresh while one runs, the command
// states around a refresh, a page whose agent is missing, and a page closed
// while its worker waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "../shell/GuiFakes.h"
#include "pages/CMainNetstat.h"
#include "pages/CommandFlags.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

using namespace vellox;

namespace {

// Answers with a fixed host name and a few service names, and can hold the
// worker inside its n-th service look-up until the test lets it go on.
class ScriptedLookup : public NameLookup {
  public:
    std::string LocalHostName() override { return "testhost"; }
    bool ReverseLookup(const Ipv4Address&, std::string*) override { return false; }
    bool ReverseLookupV6(const IpAddress&, std::string*) override { return false; }
    bool ServiceName(int port, const std::string& protocol, std::string* name) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++calls_ == holdAt_) {
            held_ = true;
            changed_.notify_all();
            // The wait gives up the mutex, which is what lets Held and Release get in from the
            // test's thread. The predicate also covers a release that came before the wait.
            changed_.wait(lock, [this] { return released_; });
        }
        auto found = services_.find({port, protocol});
        if (found == services_.end()) return false;
        *name = found->second;
        return true;
    }

    // Takes no lock, so call it before the refresh that starts the worker.
    void HoldAt(int call) { holdAt_ = call; }
    bool Held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    // The release is lasting: released_ is not set back, so later look-ups of the same object pass
    // straight through.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::map<std::pair<int, std::string>, std::string> services_ = {{{80, "tcp"}, "http"}};
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    int holdAt_ = 0;
    bool held_ = false;
    bool released_ = false;
};

// Rows of the list as "col0|col1|col2|col3" (the owner column apart).
QStringList Rows(const CMainNetstat& page, int columns = 4) {
    // Reads the widget's own texts, so the result shows the list as it stands at this moment. Call
    // WaitIdle first unless a half-filled list is what the test wants.
    QStringList rows;
    for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = page.List()->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < columns; ++column) cells << item->text(column);
        rows << cells.join('|');
    }
    return rows;
}

// A tables folder standing for /proc: a listener on 0.0.0.0:80, a foreign
// and a loopback connection, one UDP socket.
constexpr char kFixtureTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "101 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:0016 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 "
    "102 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0500000A:1F90 0700000A:C350 01 00000000:00000000 00:00000000 00000000     0        0 "
    "103 1 0000000000000000 20 4 30 10 -1\n";
// Port 0035 is hexadecimal for 53. The UDP state column reads 07 here, yet the page is expected to
// show LISTENING and a remote address of stars.
constexpr char kFixtureUdp[] =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops\n"
    "  10: 00000000:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
    "104 2 0000000000000000 0\n";

const QStringList kFixtureRows = {
    "TCP|testhost:http (all addresses)|0.0.0.0:0|LISTENING",
    "TCP|10.0.0.5:8080|10.0.0.7:50000|ESTABLISHED",
    "TCP|testhost:22|localhost:40000|ESTABLISHED",
    "UDP|testhost:53 (all addresses)|*.*.*.*|LISTENING",
};

// Binds to port 0, so the kernel picks a free port and runs side by side do not collide;
// getsockname then tells which one it was. The caller owns the returned descriptor. On failure the
// result is -1 and the port is left as it was.
int BoundSocket(int type, std::uint16_t* port) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The kernel's short name of this program, as the owner column shows it.
QString OwnName() {
    // The page's owner cell is compared with this text, so it comes from the kernel and not from
    // the program's path: the kernel cuts the name to 15 characters. The file ends in a line
    // break, which trimmed removes.
    QFile comm("/proc/self/comm");
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// A click with the mouse on the header of logical column `column`.
void ClickHeader(QTreeWidget* list, int column) {
    QHeaderView* header = list->header();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// A tables folder whose TCP table has `connections` connections from
// 10.0.0.7 to 10.0.0.5:8080, one port each from 40000 up.
void WriteConnections(const QString& folder, int connections) {
    QDir(folder).mkpath("net");
    QByteArray tcp = "header\n";
    for (int i = 0; i < connections; ++i) {
        tcp += QStringLiteral(
                   "   %1: 0500000A:1F90 0700000A:%2 01 00000000:00000000 00:00000000 "
                   "00000000 0 0 %3\n")
                   .arg(i)
                   .arg(40000 + i, 4, 16, QLatin1Char('0'))
                   .arg(5000 + i)
                   .toUpper()
                   .toLatin1();
    }
    for (auto [name, text] : {std::pair{"net/tcp", tcp}, {"net/udp", QByteArray("header\n")}}) {
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::WriteOnly)) file.write(text);
    }
}

// These flags are shared by the whole process, so a value set in one test lasts until something
// sets it again.
void SetNetstatCommands(int refresh, int resolve, int connectedPc) {
    CommandFlags().refresh = refresh;
    CommandFlags().resolve = resolve;
    CommandFlags().connectedPc = connectedPc;
}

}  // namespace

class NetstatPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir tables_;
    std::unique_ptr<ScriptedLookup> lookup_;
    test::FakePrompter prompter_;

    // With the fixture the agent reads the tables folder; without it loadAgent keeps its default
    // and the page sees the machine's real sockets. The lambda holds its own copy of the path,
    // because it is called after this function has returned. Its result 0 means loaded.
    NetstatEnvironment Environment(bool fixture) {
        NetstatEnvironment environment;
        environment.prompter = &prompter_;
        environment.lookup = lookup_.get();
        if (fixture) {
            const std::string root = tables_.path().toStdString();
            environment.loadAgent = [root](const std::string&, AgentEntryPoints* points) {
                *points = MakeAgentEntryPoints(std::make_shared<InetMibAgent>(root));
                return 0;
            };
        }
        return environment;
    }

    // The wait keeps processing events while it polls, for up to 20 seconds. On a time-out the
    // macro returns from this helper only: the test is marked as failed, but its function runs on.
    static void WaitIdle(const CMainNetstat& page) {
        QTRY_COMPARE_WITH_TIMEOUT(page.RunningWorkers(), 0, 20000);
    }

  private slots:
    void initTestCase() {
        QVERIFY(tables_.isValid());
        // Opening a file for writing does not create its folder, so net has to exist first.
        QDir(tables_.path()).mkpath("net");
        for (auto [name, text] : {std::pair{"net/tcp", kFixtureTcp}, {"net/udp", kFixtureUdp}}) {
            QFile file(tables_.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    // A new look-up brings the call count and the hold back to their start. The globals are reset
    // too, since tests change them and a failed check leaves a test function early.
    void init() {
        lookup_ = std::make_unique<ScriptedLookup>();
        prompter_.boxes.clear();
        ResolveHostNames = 0;
        EstablishedOnly = 0;
        SetNetstatCommands(1, 1, 1);
    }

    void firstActivationSetsUpTheColumnsAndFills() {
        CMainNetstat page(nullptr, Environment(true));
        QVERIFY(page.List()->isHidden());
        page.OnActivate();
        QVERIFY(!page.List()->isHidden());
        const QStringList headings = {"Protocol", "Local Address", "Remote Address", "State",
                                      "Process"};
        const int widths[] = {55, 170, 170, 100, 140};
        QCOMPARE(page.List()->columnCount(), 5);
        for (int column = 0; column < 5; ++column) {
            QCOMPARE(page.List()->headerItem()->text(column), headings[column]);
            QCOMPARE(page.List()->columnWidth(column), widths[column]);
        }
        WaitIdle(page);
        QCOMPARE(Rows(page), kFixtureRows);
        // Nobody in the tables folder holds these sockets.
        for (const QString& row : Rows(page, 5)) QVERIFY(row.endsWith(QStringLiteral("|\u2014")));
        QVERIFY(prompter_.boxes.empty());
        // A later activation does not refresh again.
        page.List()->clear();
        page.OnActivate();
        WaitIdle(page);
        QCOMPARE(page.List()->topLevelItemCount(), 0);
    }

    // The filter reaches the page in two ways, as an argument of Refresh or through the global
    // EstablishedOnly at the first activation. The unfiltered first activation is covered by the
    // test above.
    void socketsOfTheTestAppear_data() {
        QTest::addColumn<bool>("establishedOnly");
        QTest::addColumn<bool>("byActivation");  // the toggles come from the main window
        QTest::newRow("all, refresh") << false << false;
        QTest::newRow("established only, refresh") << true << false;
        QTest::newRow("established only, first activation") << true << true;
    }

    void socketsOfTheTestAppear() {
        QFETCH(bool, establishedOnly);
        QFETCH(bool, byActivation);
        std::uint16_t listenPort = 0, udpPort = 0, clientPort = 0;
        const int listener = BoundSocket(SOCK_STREAM, &listenPort);
        const int udp = BoundSocket(SOCK_DGRAM, &udpPort);
        const int client = BoundSocket(SOCK_STREAM, &clientPort);
        QVERIFY(listener >= 0 && udp >= 0 && client >= 0);
        QCOMPARE(listen(listener, 1), 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(listenPort);
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        const int server = accept(listener, nullptr, nullptr);
        QVERIFY(server >= 0);

        CMainNetstat page(nullptr, Environment(false));
        if (byActivation) {
            EstablishedOnly = establishedOnly ? 1 : 0;
            page.OnActivate();
        } else {
            page.Refresh(false, establishedOnly);
        }
        WaitIdle(page);
        const QStringList rows = Rows(page);
        const QStringList withOwners = Rows(page, 5);
        for (int fd : {listener, udp, client, server}) close(fd);

        const QString l = QString::number(listenPort), c = QString::number(clientPort);
        const QString listening = "TCP|testhost:" + l + " (this computer only)|0.0.0.0:0|LISTENING";
        const QString udpRow =
            "UDP|testhost:" + QString::number(udpPort) + " (this computer only)|*.*.*.*|LISTENING";
        QVERIFY2(rows.contains("TCP|testhost:" + c + "|localhost:" + l + "|ESTABLISHED"),
                 qPrintable(rows.join('\n')));
        // This test program holds them all.
        const QString self = QString(" (%1)").arg(getpid());
        QVERIFY2(withOwners.contains("TCP|testhost:" + c + "|localhost:" + l + "|ESTABLISHED|" +
                                     OwnName() + self),
                 qPrintable(withOwners.join('\n')));
        QVERIFY(rows.contains("TCP|testhost:" + l + "|localhost:" + c + "|ESTABLISHED"));
        QCOMPARE(rows.contains(listening), !establishedOnly);
        QCOMPARE(rows.contains(udpRow), !establishedOnly);
        if (establishedOnly) {
            for (const QString& row : rows) {
                QVERIFY2(row.startsWith("TCP|") && row.endsWith("|ESTABLISHED"), qPrintable(row));
            }
        } else {
            // Every UDP row follows the TCP rows.
            int firstUdp = 0;
            while (firstUdp < rows.size() && !rows[firstUdp].startsWith("UDP|")) ++firstUdp;
            QVERIFY(firstUdp < rows.size());
            for (int i = firstUdp; i < rows.size(); ++i) QVERIFY(rows[i].startsWith("UDP|"));
        }
    }

    // A click on a header sorts the rows by that column, numbers by their
    // value; a second click turns the order round; a refresh keeps it.
    void headerClicksSortTheRows() {
        CMainNetstat page(nullptr, Environment(true));
        page.resize(900, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.OnActivate();
        WaitIdle(page);
        QVERIFY(page.List()->header()->sectionsClickable());
        QCOMPARE(Rows(page), kFixtureRows);  // the tables' order until a click
        const QStringList byLocal = {
            "TCP|10.0.0.5:8080|10.0.0.7:50000|ESTABLISHED",
            "TCP|testhost:22|localhost:40000|ESTABLISHED",
            "UDP|testhost:53 (all addresses)|*.*.*.*|LISTENING",
            "TCP|testhost:http (all addresses)|0.0.0.0:0|LISTENING",
        };
        ClickHeader(page.List(), 1);
        QCOMPARE(Rows(page), byLocal);
        QCOMPARE(page.List()->header()->sortIndicatorSection(), 1);
        ClickHeader(page.List(), 1);
        QStringList backwards = byLocal;
        std::reverse(backwards.begin(), backwards.end());
        QCOMPARE(Rows(page), backwards);
        page.Refresh(false, false);
        WaitIdle(page);
        QCOMPARE(Rows(page), backwards);
        ClickHeader(page.List(), 3);
        QStringList states;
        for (const QString& row : Rows(page)) states << row.section('|', 3);
        QCOMPARE(states, QStringList({"ESTABLISHED", "ESTABLISHED", "LISTENING", "LISTENING"}));
    }

    // With NetstatAutoRefresh on, the timer's refresh swaps the new rows in
    // at once and keeps the selected row and the scroll position; off, or
    // with the page hidden, it does nothing.
    void autoRefreshKeepsSelectionAndScrollPosition() {
        QTemporaryDir tables;
        WriteConnections(tables.path(), 200);
        MemoryKeyStore store;
        SettingsStore settings(store, "Software\\Test");
        NetstatEnvironment environment = Environment(false);
        const std::string root = tables.path().toStdString();
        environment.loadAgent = [root](const std::string&, AgentEntryPoints* points) {
            *points = MakeAgentEntryPoints(std::make_shared<InetMibAgent>(root));
            return 0;
        };
        CMainNetstat page(nullptr, environment);
        page.SetSettings(&settings);
        page.resize(700, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.OnActivate();
        WaitIdle(page);
        QCOMPARE(page.List()->topLevelItemCount(), 200);

        // Off (the default): the tick leaves the list as it is.
        WriteConnections(tables.path(), 201);
        page.AutoRefreshTick();
        WaitIdle(page);
        QCOMPARE(page.List()->topLevelItemCount(), 200);

        settings.WriteProfileInt(profile::kSettings, profile::kNetstatAutoRefresh, 1);
        QTreeWidgetItem* chosen = page.List()->topLevelItem(120);
        const QString chosenRow = chosen->text(2);
        page.List()->setCurrentItem(chosen);
        page.List()->scrollToItem(chosen, QAbstractItemView::PositionAtCenter);
        const int top = page.List()->verticalScrollBar()->value();
        QVERIFY(top > 0);
        QSignalSpy states(&page, &CMainNetstat::CommandStatesChanged);
        page.AutoRefreshTick();
        // The rows stay until the new ones are all there.
        QCOMPARE(page.List()->topLevelItemCount(), 200);
        WaitIdle(page);
        QCOMPARE(page.List()->topLevelItemCount(), 201);
        QVERIFY(page.List()->currentItem() != nullptr);
        QCOMPARE(page.List()->currentItem()->text(2), chosenRow);
        QVERIFY(page.List()->currentItem()->isSelected());
        QCOMPARE(page.List()->verticalScrollBar()->value(), top);
        // The toolbar's buttons stayed as they were.
        QCOMPARE(states.count(), 0);

        // Hidden (another page in front, the window in the tray): no refresh.
        page.hide();
        WriteConnections(tables.path(), 202);
        page.AutoRefreshTick();
        WaitIdle(page);
        QCOMPARE(page.List()->topLevelItemCount(), 201);
    }

    // Filled at start while nobody looks, the page reads the tables again
    // when it comes into view; an empty list says so.
    void comingIntoViewReadsTheRowsAgain() {
        QTemporaryDir tables;
        WriteConnections(tables.path(), 1);
        NetstatEnvironment environment = Environment(false);
        const std::string root = tables.path().toStdString();
        environment.loadAgent = [root](const std::string&, AgentEntryPoints* points) {
            *points = MakeAgentEntryPoints(std::make_shared<InetMibAgent>(root));
            return 0;
        };
        CMainNetstat page(nullptr, environment);
        page.OnActivate();
        WaitIdle(page);
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        WriteConnections(tables.path(), 3);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.List()->topLevelItemCount(), 3);
        auto* note = page.findChild<QLabel*>(QStringLiteral("emptyNote"));
        QVERIFY(note != nullptr);
        QVERIFY(!note->isVisible());

        WriteConnections(tables.path(), 0);
        page.hide();
        page.show();
        QTRY_COMPARE(page.List()->topLevelItemCount(), 0);
        WaitIdle(page);
        QVERIFY(note->isVisible());
        QCOMPARE(
            note->text(),
            QStringLiteral("No TCP connections or UDP sockets right now (F5 reads them again)."));
    }

    void secondRefreshWhileOneRunsLeavesTheRestOfTheFirst() {
        CMainNetstat page(nullptr, Environment(true));
        QSignalSpy states(&page, &CMainNetstat::CommandStatesChanged);
        // Resolve starts at 0 so that the end of the test can tell restoring the old states from
        // simply switching all three on.
        SetNetstatCommands(1, 0, 1);
        // The first row asks for one name only, that of port 80, as its remote port is 0. Call 2
        // is therefore port 8080 of the second row, and exactly one row is in the list when the
        // worker stops.
        lookup_->HoldAt(2);  // the second row's first port
        page.Refresh(false, false);
        QTRY_VERIFY(lookup_->Held());
        QCOMPARE(Rows(page), kFixtureRows.mid(0, 1));
        QVERIFY(page.IsBusy());
        QCOMPARE(CommandFlags().refresh.load(), 0);
        QCOMPARE(CommandFlags().resolve.load(), 0);
        QCOMPARE(CommandFlags().connectedPc.load(), 0);
        // One signal announces all three commands going off; the second, checked below, announces
        // their return.
        QCOMPARE(states.count(), 1);

        // The second worker is refused and the list was emptied.
        page.Refresh(true, false);
        // The count falls back to 1 once the refused worker has ended; the one left is still held
        // in the look-up.
        QTRY_COMPARE(page.RunningWorkers(), 1);
        QCOMPARE(page.List()->topLevelItemCount(), 0);

        lookup_->Release();
        WaitIdle(page);
        // The first row was added before the list was emptied and is not added again, so rows two
        // to four remain.
        QCOMPARE(Rows(page), kFixtureRows.mid(1));
        QVERIFY(!page.IsBusy());
        // The states the running refresh found at its start come back.
        QCOMPARE(CommandFlags().refresh.load(), 1);
        QCOMPARE(CommandFlags().resolve.load(), 0);
        QCOMPARE(CommandFlags().connectedPc.load(), 1);
        QCOMPARE(states.count(), 2);

        // The next refresh is admitted again, with the flags it is given.
        page.Refresh(false, true);
        WaitIdle(page);
        QCOMPARE(Rows(page), QStringList({kFixtureRows[1], kFixtureRows[2]}));
    }

    void missingAgentWarnsOnceAndAtEveryRefresh() {
        NetstatEnvironment environment = Environment(false);
        environment.loadAgent = [](const std::string&, AgentEntryPoints*) { return ENOENT; };
        CMainNetstat page(nullptr, environment);
        QCOMPARE(prompter_.boxes.size(), std::size_t{1});
        QCOMPARE(prompter_.boxes[0].text,
                 "Error calling LoadLibrary(...) #2 in CMainNetstat::LoadInetMibEntryPoints(). "
                 "NetStat would not function properly.");
        for (int refresh = 1; refresh <= 2; ++refresh) {
            page.Refresh(false, false);
            WaitIdle(page);
            QCOMPARE(prompter_.boxes.size(), std::size_t(1 + refresh));
            QCOMPARE(prompter_.boxes.back().text, "Initisaliztion of CMainNetstat was failed.");
        }
        QCOMPARE(page.List()->topLevelItemCount(), 0);
        QCOMPARE(CommandFlags().refresh.load(), 1);
        // Coming into view or refreshing by itself, it does not say it again.
        MemoryKeyStore store;
        SettingsStore settings(store, "Software\\Test");
        settings.WriteProfileInt(profile::kSettings, profile::kNetstatAutoRefresh, 1);
        page.SetSettings(&settings);
        page.OnActivate();
        WaitIdle(page);
        const std::size_t shown = prompter_.boxes.size();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.AutoRefreshTick();
        WaitIdle(page);
        QCOMPARE(prompter_.boxes.size(), shown);
    }

    void closingThePageLetsAWaitingWorkerGo() {
        // Held by pointer so that the test chooses the moment of destruction while the look-up
        // lives on.
        auto page = std::make_unique<CMainNetstat>(nullptr, Environment(true));
        lookup_->HoldAt(2);
        page->Refresh(false, false);
        QTRY_VERIFY(lookup_->Held());
        // Let the worker go without serving its next call: the page must not
        // wait for a call that will never be served.
        lookup_->Release();
        // Returning from here is the whole check: if the page waited for its worker while the
        // worker waited for the page's thread, the test would hang.
        page.reset();
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(NetstatPageTest)
#include "netstat_page_test.moc"
