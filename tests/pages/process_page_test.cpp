// The process tree: a child that the test starts with its details and
// version columns, termination for each selection and answer, a failed
// enumeration, and the context menu.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "../shell/GuiFakes.h"
#include "../shell/ShownText.h"
#include "fakes/viewers_fakes.h"
#include "pages/CMainProcess.h"

extern char** environ;

// Fake processes name only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace vellox;

namespace {

// A child that sleeps until it is ended; the destructor reaps it.
struct SleepingChild {
    explicit SleepingChild(std::string program = "/bin/sleep") {
        char seconds[] = "30";
        char* argv[] = {program.data(), seconds, nullptr};
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    ~SleepingChild() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the child's end; the signal that ended it, or 0.
    int Reap() {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return 0;
        reaped = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Whether it still runs (without reaping it).
    bool Running() const {
        siginfo_t info{};
        return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    pid_t pid = -1;
    bool reaped = false;
};

// The kernel's link names the real program file, for example /usr/bin/sleep where /bin is itself a
// link. The result is empty when the link cannot be read.
QString ExePath(pid_t pid) { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)); }

// The process row whose Process ID row names `pid`.
QTreeWidgetItem* RowOf(const CMainProcess& page, pid_t pid) {
    // The search goes by the first detail row, not by the PID column. No match gives nullptr,
    // which terminateSelected uses as the sign that the row has gone.
    for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = page.List()->topLevelItem(i);
        if (row->childCount() > 0 && row->child(0)->text(1) == QString::number(pid)) return row;
    }
    return nullptr;
}

// A dpkg database in which one package owns `file`.
bool WriteDpkg(const QString& root, const QString& file) {
    // The info folder has to exist before the list file in it can be opened. Both files are closed
    // when the function returns, so their contents are on disk before a page reads them.
    QDir(root).mkpath("info");
    QFile status(root + "/status");
    QFile list(root + "/info/sleepers.list");
    if (!status.open(QIODevice::WriteOnly) || !list.open(QIODevice::WriteOnly)) return false;
    // The Description has a continuation line, marked by its leading space; the page is expected
    // to show the first line only. The empty line at the end closes the package's record.
    status.write(
        "Package: sleepers\nStatus: install ok installed\nMaintainer: Sleep Team "
        "<sleep@example.org>\nVersion: 4.2-1\nDescription: waits for a while\n and then more\n\n");
    list.write((file + "\n").toUtf8());
    return true;
}

}  // namespace

class ProcessPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir dpkg_;
    test::FakePrompter prompter_;

    // The sources are set before OnActivate because activation fills the list. For the same reason
    // a test starts its child before it calls this: a child started later would have no row.
    std::unique_ptr<CMainProcess> ActivatedPage() {
        auto page = std::make_unique<CMainProcess>(nullptr, &prompter_);
        page->SetSources(ProcFs(), PackageVersionInfo(dpkg_.path().toStdString()));
        page->OnActivate();
        return page;
    }

  private slots:
    // One prompter serves all tests and data rows, so boxes left from an earlier one would spoil
    // the exact comparison in terminateSelected.
    void init() {
        prompter_.boxes.clear();
        prompter_.answer = kAnswerYes;
    }

    void childIsListedWithItsDetails() {
        SleepingChild child;
        QVERIFY(child.pid > 0);
        const QString exe = ExePath(child.pid);
        QVERIFY(!exe.isEmpty());
        QVERIFY(WriteDpkg(dpkg_.path(), exe));

        auto page = ActivatedPage();
        QVERIFY(!page->List()->isHidden());
        const QStringList headings = {"Process name", "Description", "Version", "Manufacturer",
                                      "Component",    "PID",         "User",    "CPU %",
                                      "Memory",       "Command line"};
        for (int column = 0; column < headings.size(); ++column) {
            QCOMPARE(page->List()->headerItem()->text(column), headings[column]);
        }
        // The Linux columns are shown next to the name and its details' values.
        for (int column = 5; column < 10; ++column) {
            // Only the visual position moves: PID is logical column 5 but is shown at 5 - 3 = 2,
            // and the command line, 9, at 6. Texts and sorting still use the logical numbers.
            QCOMPARE(page->List()->header()->visualIndex(column), column - 3);
        }

        QTreeWidgetItem* row = RowOf(*page, child.pid);
        QVERIFY(row != nullptr);
        QCOMPARE(row->text(0), QFileInfo(exe).fileName());
        QVERIFY(!row->icon(0).isNull());
        QCOMPARE(row->text(1), QString("waits for a while"));
        QCOMPARE(row->text(2), QString("4.2-1"));
        QCOMPARE(row->text(3), QString("Sleep Team <sleep@example.org>"));
        QCOMPARE(row->text(4), QString("sleepers"));
        QCOMPARE(row->text(5), QString::number(child.pid));
        QCOMPARE(row->text(9), QStringLiteral("/bin/sleep 30"));
        QVERIFY(row->text(8).endsWith(" MiB"));

        // Details in their order; the ones the system may leave out are
        // checked only for their place.
        const QStringList order = {"Process ID",    "Full Path",   "Priority Class", "Version",
                                   "Creation Time", "Kernel Time", "User Time"};
        // Three is the least because the process ID, the path and the creation time must be there;
        // the rest may be missing.
        QVERIFY(row->childCount() >= 3);
        QCOMPARE(row->child(0)->text(0), order[0]);
        QCOMPARE(row->child(1)->text(0), order[1]);
        QCOMPARE(row->child(1)->text(1), exe);
        int last = 1;
        bool creation = false;
        for (int i = 2; i < row->childCount(); ++i) {
            const int place = order.indexOf(row->child(i)->text(0));
            // "last" holds the place of the label before, so places must rise strictly: Version
            // (3) then Creation Time (4) passes, while a swapped or repeated label fails. An
            // unknown label gives -1 and fails too.
            QVERIFY2(place > last, qPrintable(row->child(i)->text(0)));
            last = place;
            creation = creation || place == 4;
            QVERIFY(row->child(i)->icon(0).isNull());
            QVERIFY(row->child(i)->text(2).isEmpty());
        }
        QVERIFY(creation);

        // The first process row is current; every row is collapsed.
        QCOMPARE(page->List()->currentItem(), page->List()->topLevelItem(0));
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) {
            QVERIFY(!page->List()->topLevelItem(i)->isExpanded());
        }
        // A process whose program no package owns has empty version columns.
        QTreeWidgetItem* own = RowOf(*page, getpid());
        QVERIFY(own != nullptr);
        QVERIFY(own->text(2).isEmpty() && own->text(4).isEmpty());
    }

    // A program in a shared folder whose name looks like markup: the
    // warning and the command line show in their tips as they are.
    void outsideTextInTipsShowsAsItIs() {
        QTemporaryDir shared(QDir::tempPath() + "/vellox-XXXXXX");
        const QString folder = shared.path() + "/<font color=red size=7>ALERT";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy("/bin/sleep", folder + "/sleep"));
        SleepingChild child((folder + "/sleep").toStdString());
        QVERIFY(child.pid > 0);
        auto page = ActivatedPage();
        QTreeWidgetItem* row = RowOf(*page, child.pid);
        QVERIFY(row != nullptr);
        QCOMPARE(test::ShownToolTip(row->toolTip(9)), folder + "/sleep 30");
        QVERIFY2(test::ShownToolTip(row->toolTip(0)).contains(folder),
                 qPrintable(test::ShownToolTip(row->toolTip(0))));
    }

    void terminateSelected_data() {
        QTest::addColumn<QString>("selection");  // "none", "process" or "detail"
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("killFails");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("ended");
        // The question names the process and its ID (filled in by the test).
        const QString ask =
            "%1\n\nAre you sure you want to terminate this process?\nThis could result a data "
            "loss and make your system unstable. ";
        QTest::newRow("nothing selected")
            << "none" << int(kAnswerYes) << false << QStringList() << false;
        QTest::newRow("detail row")
            << "detail" << int(kAnswerYes) << false << QStringList() << false;
        QTest::newRow("declined") << "process" << int(kAnswerNo) << false << QStringList{ask}
                                  << false;
        QTest::newRow("confirmed")
            << "process" << int(kAnswerYes) << false << QStringList{ask} << true;
        QTest::newRow("open fails") << "process" << int(kAnswerYes) << true
                                    << QStringList{ask,
                                                   "OpenProcess() failed, Error #1\nNot "
                                                   "permitted: the process runs with rights you "
                                                   "lack (a set-user-ID program, for example); "
                                                   "only root may end it.",
                                                   "Unable to ternminate this process."}
                                    << false;
    }

    void terminateSelected() {
        QFETCH(QString, selection);
        QFETCH(int, answer);
        QFETCH(bool, killFails);
        QFETCH(QStringList, boxes);
        QFETCH(bool, ended);
        SleepingChild child;
        QVERIFY(child.pid > 0);
        auto page = ActivatedPage();
        if (killFails) {
            page->SetKiller([](std::uint32_t, std::uint64_t, int* error) {
                *error = EPERM;
                return KillStep::Open;
            });
        }
        QTreeWidgetItem* row = RowOf(*page, child.pid);
        QVERIFY(row != nullptr);
        const int rowsBefore = page->List()->topLevelItemCount();
        page->List()->clearSelection();
        page->List()->setCurrentItem(nullptr);
        if (selection == "process") page->List()->setCurrentItem(row);
        if (selection == "detail") page->List()->setCurrentItem(row->child(1));
        prompter_.answer = answer;

        page->TerminateSelected();

        QStringList shown;
        for (const auto& box : prompter_.boxes) shown << QString::fromStdString(box.text);
        if (!boxes.isEmpty())
            boxes[0] = boxes[0].arg(QStringLiteral("sleep (PID %1)").arg(child.pid));
        QCOMPARE(shown, boxes);
        QCOMPARE(RowOf(*page, child.pid) == nullptr, ended);
        QCOMPARE(page->List()->topLevelItemCount(), rowsBefore - (ended ? 1 : 0));
        if (ended) {
            // Nothing is selected afterwards: a second Del ends nothing.
            QVERIFY(page->List()->selectedItems().isEmpty());
            prompter_.boxes.clear();
            page->TerminateSelected();
            QVERIFY(prompter_.boxes.empty());
            QCOMPARE(child.Reap(), SIGKILL);
        } else {
            QVERIFY(child.Running());
        }
    }

    // Columns fit their texts and together fill the list: no cut headings,
    // no empty half of the page.
    void columnsFitTheirTextsAndTheList() {
        auto page = ActivatedPage();
        page->resize(1400, 500);
        page->show();
        // Before the window is exposed the viewport does not have its final size, so the widths
        // are measured only after this, with a refresh at the shown size.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->Refresh();
        QTreeWidget* list = page->List();
        QHeaderView* header = list->header();
        int total = 0;
        for (int column = 0; column < list->columnCount(); ++column) {
            const int width = list->columnWidth(column);
            // The hint is the width the heading needs. The total may be larger than the viewport
            // when texts are long, so the check below is for "at least" and not for equality.
            QVERIFY2(width >= header->sectionSizeHint(column), qPrintable(QString::number(column)));
            total += width;
        }
        QVERIFY2(total >= list->viewport()->width(), qPrintable(QString::number(total)));
        // A much wider window gives the last column the room: the columns
        // end at the list's right edge.
        page->resize(4000, 500);
        // Waiting runs the event loop, so that the resize reaches the list before its columns are
        // added up.
        QTest::qWait(20);
        total = 0;
        for (int column = 0; column < list->columnCount(); ++column)
            total += list->columnWidth(column);
        QCOMPARE(total, list->viewport()->width());
    }

    // Any header sorts the process rows (numbers as numbers), a second click
    // turns the order round, and detail rows keep their order.
    void headersSortTheRows() {
        auto page = ActivatedPage();
        page->resize(1400, 500);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTreeWidget* list = page->List();
        // A click with the mouse, as the user sorts.
        const auto click = [list](int column) {
            QHeaderView* header = list->header();
            const QPoint middle(
                header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
        };
        QVERIFY(list->topLevelItemCount() > 2);
        auto pids = [list] {
            std::vector<long long> values;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                values.push_back(list->topLevelItem(i)->text(5).toLongLong());
            }
            return values;
        };
        click(5);
        std::vector<long long> up = pids();
        QVERIFY(std::is_sorted(up.begin(), up.end()));
        click(5);
        std::vector<long long> down = pids();
        QVERIFY(std::is_sorted(down.rbegin(), down.rend()));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QCOMPARE(list->topLevelItem(i)->child(0)->text(0), QStringLiteral("Process ID"));
            QCOMPARE(list->topLevelItem(i)->child(1)->text(0), QStringLiteral("Full Path"));
        }
        // By name, without regard to case.
        click(0);
        for (int i = 1; i < list->topLevelItemCount(); ++i) {
            QVERIFY(list->topLevelItem(i - 1)->text(0).compare(list->topLevelItem(i)->text(0),
                                                               Qt::CaseInsensitive) <= 0);
        }
        // A refresh keeps the chosen order.
        page->Refresh();
        for (int i = 1; i < list->topLevelItemCount(); ++i) {
            QVERIFY(list->topLevelItem(i - 1)->text(0).compare(list->topLevelItem(i)->text(0),
                                                               Qt::CaseInsensitive) <= 0);
        }
    }

    // Another user's process as an ordinary user sees it: listed with its
    // user, its program file an em dash whose tip says who may see it.
    void anotherUsersProcessShowsADashWithItsReason() {
        QTemporaryDir proc;
        viewer_test::WriteFakeProcess(
            proc.path().toStdString(),
            {.pid = 4321, .uid = 0, .comm = "hidden", .exe = "/usr/sbin/x"});
        CMainProcess page(nullptr, &prompter_);
        page.SetSources(ProcFs(proc.path().toStdString(), 1000), PackageVersionInfo());
        page.OnActivate();
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = page.List()->topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("hidden"));
        QCOMPARE(row->text(6), QStringLiteral("root"));
        QTreeWidgetItem* path = row->child(1);
        QCOMPARE(path->text(0), QStringLiteral("Full Path"));
        QCOMPARE(path->text(1), QStringLiteral("\u2014"));
        const QString why =
            "Only root may see this process's program file and open files, so Vellox cannot show "
            "where it runs from or check that place.";
        QCOMPARE(test::ShownToolTip(path->toolTip(1)), why);
        QCOMPARE(test::ShownToolTip(row->toolTip(0)), why);
    }

    // A command line with line breaks keeps its row one line high; its tip
    // shows it as it is.
    void multiLineCommandLineStaysOnOneLine() {
        QTemporaryDir proc;
        viewer_test::WriteFakeProcess(
            proc.path().toStdString(),
            {.pid = 4321, .comm = "python3", .cmdline = std::string("python3\0-c\0a\nb\0", 15)});
        CMainProcess page(nullptr, &prompter_);
        page.SetSources(ProcFs(proc.path().toStdString(), 0), PackageVersionInfo());
        page.OnActivate();
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = page.List()->topLevelItem(0);
        QCOMPARE(row->text(9), QStringLiteral("python3 -c a\\nb"));
        QCOMPARE(test::ShownToolTip(row->toolTip(9)), QStringLiteral("python3 -c a\nb"));
    }

    void failedEnumerationKeepsTheRows() {
        auto page = ActivatedPage();
        // The count is taken from a good reading. The source set next points at a folder that does
        // not exist, so the refresh fails, and the old rows must stay instead of leaving an empty
        // list.
        const int rows = page->List()->topLevelItemCount();
        QVERIFY(rows > 0);
        page->SetSources(ProcFs(dpkg_.path().toStdString() + "/no-proc"), PackageVersionInfo());
        page->Refresh();
        QCOMPARE(page->List()->topLevelItemCount(), rows);
    }

    void contextMenuHoldsDelete() {
        // The page is never activated: building the menu needs neither rows nor a selection.
        CMainProcess page(nullptr, &prompter_);
        QMenu menu;
        page.BuildContextMenu(menu);
        QCOMPARE(menu.objectName(), QString("menu159"));
        QCOMPARE(menu.actions().size(), 1);
        QCOMPARE(menu.actions()[0]->text(), QString("&Delete"));
        // The action carries its command number as data, so the number is checked apart from the
        // text.
        QCOMPARE(menu.actions()[0]->data().toInt(), 40046);
    }
};

QTEST_MAIN(ProcessPageTest)
#include "process_page_test.moc"
