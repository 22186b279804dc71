// The log window: its context menu for each selection, what every copy puts
// on the clipboard, the copy limits, and clearing.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

#include "../shell/ShownText.h"
#include "pages/CMainNetwork.h"
#include "pages/LogText.h"

using namespace vellox;

namespace {

// Drives a CMainNetwork page from code: a fresh page is filled with the five kReport lines, rows
// are selected through the selection model, and the outcome is read back as a flattened context
// menu, clipboard text or line count. Row numbers in the tests are indexes into kReport, so
// reordering its lines changes which menus and copies are expected. The clipboard belongs to the
// whole application and outlives each page, so a test must run a copy before it reads it. The copy
// limits and field rules are also checked directly on JoinLinesForCopy and ExtractField, without a
// page.
const QStringList kReport = {
    "-------------------------------------------------------------------------",
    "Type of attack: TCP port scanning",
    "Time: Mon Jul 05 11:03:35 1999 [GMT +03:00]",
    "Hacker IP: 10.0.0.7 (gate)",
    "Ports: 1031->139",
};

// The menu as "text" entries, separators as "-", greyed items with a "~".
QStringList MenuOf(const CMainNetwork& page) {
    QMenu menu;
    // The menu is built but never opened, so the test needs no mouse position and does not block.
    page.BuildContextMenu(menu);
    QStringList items;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            items << "-";
        } else {
            items << (action->isEnabled() ? "" : "~") + action->text();
        }
    }
    return items;
}

// What a filled log offers for the selections tested here; a single selected line adds its own
// entries after these.
const QStringList kCommon = {"&Copy", "Copy &all", "-", "&Select all", "Clear &log window"};

}  // namespace

// Each function ending in _data feeds its rows to the test of the same name. Qt Test calls init()
// again for every row, so no row inherits another's selection or lines.
class NetworkPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CMainNetwork> page_;

    // The old selection is cleared once, before the loop, because the Select flag only adds;
    // clearing for each row would leave just the last one selected.
    void Select(std::initializer_list<int> rows) {
        page_->Log()->clearSelection();
        for (int row : rows) {
            page_->Log()->selectionModel()->select(page_->Log()->model()->index(row, 0),
                                                   QItemSelectionModel::Select);
        }
    }
    static QString Clipboard() { return QGuiApplication::clipboard()->text(); }

  private slots:
    void init() {
        page_ = std::make_unique<CMainNetwork>();
        for (const QString& line : kReport) page_->AddLine(line);
    }

    // A line's tip is the line, as it is even when a host name looks like markup.
    void aLineTipShowsTheLineAsItIs() {
        const QString line = "Hacker IP: 10.0.0.9 (" + test::kMarkupHost + ")";
        page_->AddLine(line);
        // The five report lines hold rows 0 to 4, so the added line is at row 5, which is
        // kReport.size().
        const QModelIndex last = page_->Log()->model()->index(kReport.size(), 0);
        QCOMPARE(test::ShownToolTip(last.data(Qt::ToolTipRole).toString()), line);
        QCOMPARE(last.data(Qt::DisplayRole).toString(), line);
    }

    void emptyLogGreysEverything() {
        CMainNetwork empty;
        QCOMPARE(MenuOf(empty),
                 (QStringList{"~&Copy", "~Copy &all", "-", "~&Select all", "~Clear &log window"}));
    }

    void menuForOneLine_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("extra");
        // The separator is expected even where no field command follows it, as on rows 0 and 1.
        QTest::newRow("separator line") << 0 << QStringList{"-"};
        QTest::newRow("type line") << 1 << QStringList{"-"};
        QTest::newRow("time line") << 2 << QStringList{"-", "Copy date/&time"};
        QTest::newRow("address line")
            << 3 << QStringList{"-", "Copy h&acker IP", "Copy ha&cker DNS"};
        QTest::newRow("ports line") << 4 << QStringList{"-", "Copy &ports"};
    }
    void menuForOneLine() {
        QFETCH(int, row);
        QFETCH(QStringList, extra);
        Select({row});
        QCOMPARE(MenuOf(*page_), kCommon + extra);
    }

    void twoLinesGetNoLineCommands() {
        // Either row alone would bring its own commands; selected together they bring none, not
        // even the extra separator.
        Select({2, 3});
        QCOMPARE(MenuOf(*page_), kCommon);
    }

    void lineCopies_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("copied");
        QTest::newRow("time") << 2 << int(kCmdCopyTime) << "Mon Jul 05 11:03:35 1999 [GMT +03:00]";
        QTest::newRow("hacker IP") << 3 << int(kCmdCopyHackerIp) << "10.0.0.7";
        QTest::newRow("hacker DNS") << 3 << int(kCmdCopyHackerDns) << "gate";
        QTest::newRow("ports") << 4 << int(kCmdCopyPorts) << "1031->139";
    }
    void lineCopies() {
        QFETCH(int, row);
        QFETCH(int, command);
        QFETCH(QString, copied);
        Select({row});
        page_->RunCommand(command);
        QCOMPARE(Clipboard(), copied);
    }

    void copyAndCopyAll() {
        // Row 3 is selected before row 1, yet the copy must come out in row order, with CR LF
        // after the last line too.
        Select({3, 1});
        page_->RunCommand(kCmdCopy);
        QCOMPARE(Clipboard(), kReport[1] + "\r\n" + kReport[3] + "\r\n");
        page_->RunCommand(kCmdCopyAll);
        QCOMPARE(Clipboard(), kReport.join("\r\n") + "\r\n");
        page_->Log()->clearSelection();
        // The old text shows that a copy with nothing selected empties the clipboard instead of
        // leaving it alone.
        QGuiApplication::clipboard()->setText("old");
        page_->RunCommand(kCmdCopy);
        QCOMPARE(Clipboard(), QString());
    }

    void copyTakesAtMostFiveHundredLines() {
        CMainNetwork page;
        for (int i = 0; i < 600; ++i) page.AddLine(QString::number(i));
        page.RunCommand(kCmdSelectAll);
        QCOMPARE(page.Log()->selectionModel()->selectedRows().size(), 600);
        page.RunCommand(kCmdCopy);
        // The text ends in CR LF, so without SkipEmptyParts the split would give 501 pieces.
        const QStringList lines = Clipboard().split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 500);
        QCOMPARE(lines.first(), QStringLiteral("0"));
        QCOMPARE(lines.last(), QStringLiteral("499"));
    }

    void copyStopsBeforeALineThatWouldOverflow() {
        // 250 lines of 98 characters + CR LF fill 25,000 bytes exactly; the
        // terminating NUL then leaves no room for the last one.
        std::vector<std::string> lines(250, std::string(98, 'x'));
        const std::string text = JoinLinesForCopy(lines);
        QCOMPARE(text.size(), std::size_t(249 * 100));
        // A first line that is too long by itself is left out whole, not cut to fit.
        lines.assign(1, std::string(30000, 'y'));
        QCOMPARE(JoinLinesForCopy(lines), std::string());
    }

    void extractField_data() {
        // Mode 1 takes the address, ending at a space or parenthesis; mode 2 takes the host inside
        // the parentheses, or up to the line's end if none closes.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("field");
        QTest::newRow("empty host") << "Hacker IP: 10.0.0.7 ()" << 2 << "";
        QTest::newRow("address without host") << "Hacker IP: 10.0.0.7 ()" << 1 << "10.0.0.7";
        QTest::newRow("no colon") << "nothing here" << 0 << "";
        QTest::newRow("no parenthesis") << "Hacker IP: 10.0.0.7" << 2 << "";
        QTest::newRow("open parenthesis only") << "Hacker IP: 1.2.3.4 (gate" << 2 << "gate";
        QTest::newRow("address before parenthesis") << "Hacker IP: 1.2.3.4(gate)" << 1 << "1.2.3.4";
        // An IPv6 address's own colons come after the label's.
        QTest::newRow("IPv6 address")
            << "Hacker IP: 2001:db8::7 (gate.example)" << 1 << "2001:db8::7";
        QTest::newRow("IPv6 host")
            << "Hacker IP: 2001:db8::7 (gate.example)" << 2 << "gate.example";
    }
    void extractField() {
        QFETCH(QString, line);
        QFETCH(int, mode);
        QFETCH(QString, field);
        QCOMPARE(QString::fromStdString(ExtractField(line.toStdString(), mode)), field);
    }

    void clearLogEmptiesAndResetsTheReport() {
        int cleared = 0;
        // The hook holds a reference to a local while page_ lives on until the next init(), so it
        // must not run after this function returns.
        page_->SetClearedHook([&] { ++cleared; });
        Select({0});
        page_->RunCommand(kCmdClearLog);
        QCOMPARE(page_->LineCount(), 0);
        QCOMPARE(cleared, 1);
        page_->AddLine("next");
        QCOMPARE(page_->LineText(0), QStringLiteral("next"));
    }
};

QTEST_MAIN(NetworkPageTest)
#include "network_page_test.moc"
