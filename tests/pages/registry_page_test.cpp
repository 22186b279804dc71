// The Registry page: its tree from the first reading, the rows that accepted
// answers add and change, Delete from the context menu and from the main
// window's Remove command, the switch and the missing timer, and the whole
// road on the file-system store in a home folder of its own.
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>

#include "../shell/ShownText.h"
#include "pages/CMainRegistry.h"
#include "pages/Commands.h"
#include "platform/FileKeyStore.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/Prompter.h"
#include "platform/SettingsStore.h"
#include "regmon/WatchList.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"
#include "shell/GuiFakes.h"

using namespace vellox;
namespace fs = std::filesystem;

namespace {

// Answers Yes/No questions from a script (No past its end) and records
// every box.
class ScriptPrompter : public Prompter {
  public:
    // A box without Yes/No buttons returns OK before the script is touched, so a notice in between
    // cannot use up an answer meant for a question. With answers {No, Yes}, a notice and then two
    // questions give OK, No, Yes.
    int Show(const std::string& text, const std::string&, PromptButtons buttons,
             PromptIcon icon) override {
        boxes.push_back(QString::fromStdString(text));
        icons.push_back(icon);
        if (buttons != PromptButtons::YesNo) return kAnswerOk;
        questions.push_back(QString::fromStdString(text));
        if (answers.empty()) return kAnswerNo;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Used up from the front, one per Yes/No question. Tests assign the whole deque, which also
    // drops answers left from an earlier step.
    std::deque<int> answers;
    // Holds the texts of notices and questions alike, index for index with `icons`; `questions` is
    // the Yes/No part of it.
    QStringList boxes;
    QStringList questions;
    std::vector<PromptIcon> icons;
};

// The tree as text: groups at the left, entries indented, each with its
// image: "Run [1]", "  a = 1 [2]".
QStringList TreeRows(const CMainRegistry& page) {
    QStringList rows;
    QTreeWidget* tree = page.List();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        rows << QStringLiteral("%1 [%2]").arg(group->text(0)).arg(CMainRegistry::RowImage(group));
        for (int j = 0; j < group->childCount(); ++j) {
            QTreeWidgetItem* row = group->child(j);
            QString text = "  " + row->text(0);
            // An empty value leaves out the " = ", so an entry "run #1" without a value reads "
            // run #1 [2]". The image number is then what tells such an entry (2) from the
            // placeholder (-1).
            if (!row->text(1).isEmpty()) text += " = " + row->text(1);
            rows << QStringLiteral("%1 [%2]").arg(text).arg(CMainRegistry::RowImage(row));
        }
    }
    return rows;
}

// Without `entry` the group row itself is returned. The first match wins; a group that lacks the
// entry does not end the search, as a later group may bear the same title. Null when nothing
// matches.
QTreeWidgetItem* Row(const CMainRegistry& page, const QString& group, const QString& entry = {}) {
    QTreeWidget* tree = page.List();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = tree->topLevelItem(i);
        if (g->text(0) != group) continue;
        if (entry.isEmpty()) return g;
        for (int j = 0; j < g->childCount(); ++j) {
            if (g->child(j)->text(0) == entry) return g->child(j);
        }
    }
    return nullptr;
}

// A null row leaves the tree without a selection. That serves the "nothing selected" case, but it
// also means that a lookup that failed shows up here as an empty selection, not as a crash.
void Select(CMainRegistry& page, QTreeWidgetItem* row) {
    page.List()->clearSelection();
    if (row != nullptr) row->setSelected(true);
}

// One timer tick, as the page's timer delivers it.
void Tick(CMainRegistry& page) {
    // sendEvent returns only after the page has handled the tick, so a test can check the
    // questions and rows on the next line. Scripted answers must be in place before the call.
    QTimerEvent tick(1);
    QCoreApplication::sendEvent(&page, &tick);
}

// A context-menu request from the mouse on the tree; `choose` picks the
// menu's first command. The menu's items as they were, empty when none opened.
QStringList ContextMenu(CMainRegistry& page, bool choose) {
    QStringList items;
    // Queued before the request is sent, because a menu that runs its own event loop would block
    // this function until it closes; the callback then runs inside that loop. It captures `items`
    // by reference and so has to fire before the function returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        items << menu->objectName();
        for (QAction* action : menu->actions()) items << action->text();
        if (choose) {
            // A menu opens with no item highlighted: Down moves to the first command and Return
            // triggers it, as a user at the keyboard would do it.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            // Closing without a choice ends the menu's loop; otherwise the test would hang there.
            menu->close();
        }
    });
    // An item view gets its context-menu events through the viewport. No mouse press goes with the
    // request, so the selection made by Select() stays as it was.
    QWidget* viewport = page.List()->viewport();
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5),
                              viewport->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(viewport, &request);
    // When no menu opened, the queued callback has not run yet; it is delivered here, while the
    // variables it refers to still exist.
    QCoreApplication::processEvents();
    return items;
}

// A page whose timer cannot be had.
class NoTimerPage : public CMainRegistry {
  public:
    using CMainRegistry::CMainRegistry;

  protected:
    // 0 is what QObject::startTimer returns when it cannot start a timer.
    int StartCheckTimer(int) override { return 0; }
};

// A page that notes how far the first reading had got when its check timer
// started: a tick before its end would compare against a half-read state.
class TimerOrderPage : public CMainRegistry {
  public:
    using CMainRegistry::CMainRegistry;
    // Set once any watched item has entries. One is enough, since "Empty" has a count of 0 even
    // after a complete reading.
    bool readBeforeTimer = false;

  protected:
    int StartCheckTimer(int periodMs) override {
        for (const CWatchState& state : std::as_const(Monitor()).Snapshot())
            readBeforeTimer = readBeforeTimer || state.count > 0;
        // The real timer is still started, so that TimerRunning() holds for this page as well.
        return CMainRegistry::StartCheckTimer(periodMs);
    }
};

// A page whose timer would tick only after an hour: what it asks comes from
// change events.
class SlowTimerPage : public CMainRegistry {
  public:
    using CMainRegistry::CMainRegistry;

  protected:
    // 3600 * 1000 ms is one hour, far beyond the few seconds a test waits.
    int StartCheckTimer(int) override { return startTimer(3600 * 1000); }
};

// The file-system store over the test's home, a temporary folder as the
// machine's root, a fresh profile and no autostart folder yet.
struct FileStoreHome {
    // The initializers build on one another: the roots need the path of `system`, the store needs
    // the roots, and the settings need the store. Members are initialized in the order of their
    // declaration, so that order must stay as it is.
    FileStoreHome()
        : roots(Roots(system)),
          files(roots),
          settings(files, profile::kRootPath),
          autostart(fs::path(roots.config) / "autostart") {
        // Replaces the in-memory profile that init() installed. A page has to be created after
        // this object, so that it finds this profile and is destroyed before the store it refers
        // to.
        SetProfile(&settings);
        // The home folder is shared by the whole test run, so what an earlier test left there goes
        // first. remove_all on a path that does not exist is no error.
        fs::remove_all(autostart);
        fs::remove_all(fs::path(roots.config) / "Brisovan Corp.");
    }
    ~FileStoreHome() {
        // The profile pointer is global and `settings` is about to be destroyed, so it is cleared
        // before the members go.
        SetProfile(nullptr);
        fs::remove_all(fs::path(roots.config));
    }
    // Keeps the user's roots, which lie in the temporary home once initTestCase() has set the
    // environment, and moves just the machine's root to `system`. The tests thus write nothing
    // into the real system folders.
    static FileKeyStoreRoots Roots(const QTemporaryDir& system) {
        FileKeyStoreRoots roots = FileKeyStore::CurrentUserRoots();
        roots.localMachine = system.path().toStdString();
        return roots;
    }

    QTemporaryDir system;
    FileKeyStoreRoots roots;
    FileKeyStore files;
    SettingsStore settings;
    fs::path autostart;
};

constexpr char kDeleteQuestion[] = "Delete this value?";

}  // namespace

// init() gives every test function a new in-memory store, profile, script and watch list, while
// `home_` serves them all, so tests that put files there must clear them away. Pages hold
// references to the store and the prompter; they are locals of the test functions and are gone
// before the next init() replaces the store.
class RegistryPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    std::unique_ptr<MemoryKeyStore> store_;
    std::unique_ptr<SettingsStore> profile_;
    ScriptPrompter prompter_;

    // Creating a key that exists opens it, so several calls with one path add values to the same
    // key, and a known name gets new data. A failed QCOMPARE returns from this helper only: the
    // test is marked as failed, but its function goes on.
    void SetValue(const std::string& path, const std::string& name, const std::string& data) {
        KeyHandle key = 0;
        QCOMPARE(store_->CreateKey(kHkeyLocalMachine, path, &key), kErrorSuccess);
        QCOMPARE(store_->SetStringValue(key, name, data), kErrorSuccess);
        store_->CloseKey(key);
    }
    void CreateKey(const std::string& path) {
        KeyHandle key = 0;
        QCOMPARE(store_->CreateKey(kHkeyLocalMachine, path, &key), kErrorSuccess);
        store_->CloseKey(key);
    }
    // A missing key counts the same as a missing value. A value with empty data is found, since
    // only the result code is looked at.
    bool HasValue(const std::string& path, const std::string& name) {
        KeyHandle key = 0;
        if (store_->OpenKey(kHkeyLocalMachine, path, KeyAccess::Query, &key) != kErrorSuccess)
            return false;
        std::string data;
        const bool found = store_->QueryValue(key, name, &data) == kErrorSuccess;
        store_->CloseKey(key);
        return found;
    }
    // The watch list: "Run" with two values, "Empty" without any, "Services"
    // watching a detail value in each subkey.
    void WriteWatchList() {
        // These values have to exist before a page is activated: what the first reading finds is
        // the accepted state, and what comes later counts as a change.
        SetValue("Soft\\Run", "a", "one.exe");
        SetValue("Soft\\Run", "b", "two.exe");
        CreateKey("Soft\\Empty");
        SetValue("Soft\\Svc\\s1", "Path", "/bin/s1");
        KeyHandle list = 0;
        QCOMPARE(store_->CreateKey(kHkeyCurrentUser, WatchListKeyPath(), &list), kErrorSuccess);
        // The name's part before the semicolon becomes the group's title, the part after it gives
        // the kind of item. For REG_KEY the data ends with the value to read in each subkey:
        // "Soft\\Svc;Path" turns the subkey s1 into the row "s1 = /bin/s1".
        store_->SetStringValue(list, "Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Soft\\Run");
        store_->SetStringValue(list, "Empty;REG_VAL", "HKEY_LOCAL_MACHINE\\Soft\\Empty");
        store_->SetStringValue(list, "Services;REG_KEY", "HKEY_LOCAL_MACHINE\\Soft\\Svc;Path");
        store_->CloseKey(list);
    }
    // OnActivate() takes the first reading, fills the tree and starts the timer. Set up the
    // starting state before this call and the changes to be noticed after it.
    std::unique_ptr<CMainRegistry> MakePage() {
        auto page = std::make_unique<CMainRegistry>(*store_, prompter_);
        page->OnActivate();
        return page;
    }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        // Nothing of the real home: no Wine prefix, configuration in the temp home.
        qputenv("HOME", home_.path().toLocal8Bit());
        // Runs once, before any test asks for the store's roots, which are derived from the
        // environment.
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toLocal8Bit());
        qputenv("WINEPREFIX", (home_.path() + "/wine").toLocal8Bit());
    }
    void init() {
        // The order matters: the settings are built over the new store, the global pointer needs
        // the new settings, and the watch list is written into the new store.
        store_ = std::make_unique<MemoryKeyStore>();
        profile_ = std::make_unique<SettingsStore>(*store_, profile::kRootPath);
        SetProfile(profile_.get());
        // Drops the answers, boxes and icons of the test before.
        prompter_ = ScriptPrompter{};
        WriteWatchList();
    }
    void cleanup() {
        // Cleared while `profile_` still exists, so the global pointer never outlives its target.
        SetProfile(nullptr);
        // The switch is global too and outlives the page; a test that turned it off through the
        // profile would otherwise silence the monitor in the tests after it.
        RegistryMonitorEnabled = true;
    }

    // A value too wide for its cell is shown whole in a tip, as it is even
    // when it looks like markup.
    void aCutValueShowsWholeInItsTipAsItIs() {
        const QString value = "/tmp/x " + test::kMarkupHost;
        SetValue("Soft\\Run", "b", value.toStdString());
        auto page = MakePage();
        page->resize(400, 300);
        page->show();
        QTreeWidget* tree = page->List();
        // A stretched last section fills the rest of the view and would undo the width of 20 set
        // next, and then the value would not be cut.
        tree->header()->setStretchLastSection(false);
        tree->setColumnWidth(1, 20);
        QTreeWidgetItem* row = Row(*page, "Run", "b");
        QVERIFY(row != nullptr);
        // The row lies in a collapsed group; without expanding it, visualItemRect() has no
        // rectangle to aim at.
        tree->expandAll();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const QPoint at(tree->columnViewportPosition(1) + 5,
                        tree->visualItemRect(row).center().y());
        // Makes sure the point hits the value's cell, so that a failure further down is about the
        // tip and not about the position.
        QCOMPARE(tree->indexAt(at).data().toString(), value);
        // Sent directly, so the test need not wait for the delay of a real hover.
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(test::ShownToolTip(QToolTip::text()), value);
        QToolTip::hideText();
    }

    void treeShowsTheFirstReading() {
        auto page = MakePage();
        // Image 1 marks a key group, 2 an entry, and -1 the placeholder of a group without
        // entries. The three groups and four rows below them make seven lines, a number that other
        // tests rely on.
        QCOMPARE(TreeRows(*page),
                 (QStringList{"Run [1]", "  a = one.exe [2]", "  b = two.exe [2]", "Empty [1]",
                              "  empty... [-1]", "Services [1]", "  s1 = /bin/s1 [2]"}));
        QTreeWidget* tree = page->List();
        QVERIFY(tree->isVisibleTo(page.get()));
        QCOMPARE(tree->headerItem()->text(0), QString("Key/Parameter"));
        QCOMPARE(tree->headerItem()->text(1), QString("Value"));
        // Sized to their texts: no heading is cut.
        QVERIFY(tree->columnWidth(0) >= tree->header()->sectionSizeHint(0));
        QVERIFY(tree->columnWidth(1) >= tree->header()->sectionSizeHint(1));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QVERIFY(!tree->topLevelItem(i)->isExpanded());
            QCOMPARE(tree->topLevelItem(i)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        }
        QVERIFY(page->TimerRunning());
        QVERIFY(prompter_.boxes.isEmpty());
    }

    void fileItemsShowTheTextFilePicture() {
        // The folder that WINDIR in the watch list stands for, inside the prefix set by
        // initTestCase().
        const fs::path windows = fs::path(home_.path().toStdString()) / "wine/drive_c/windows";
        fs::create_directories(windows);
        std::ofstream(windows / "win.ini") << "[windows]\nload=x.exe\nrun=\n";
        KeyHandle list = 0;
        store_->CreateKey(kHkeyCurrentUser, WatchListKeyPath(), &list);
        store_->SetStringValue(list, "Wine;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
        store_->SetStringValue(list, "Missing;FILE_TX", "WINDIR\\none.ini\\[windows];load;");
        store_->CloseKey(list);
        auto page = MakePage();
        // Two steps up from windows is the prefix itself, "wine". It is removed so that later
        // tests find no prefix; the tree keeps its rows, as no tick follows.
        fs::remove_all(windows.parent_path().parent_path());
        // Skips the seven lines of the usual watch list. "run=" has an empty value and so shows no
        // " = ", and the file that does not exist leaves its group with the placeholder.
        QCOMPARE(TreeRows(*page).mid(7),
                 (QStringList{"Wine [3]", "  load #1 = x.exe [2]", "  run #1 [2]", "Missing [3]",
                              "  empty... [-1]"}));
    }

    // The placeholder goes with the first accepted entry; a refused one
    // leaves no row; an accepted change shows the new value.
    void acceptedAnswersChangeTheRows() {
        auto page = MakePage();
        SetValue("Soft\\Empty", "new", "n.exe");
        SetValue("Soft\\Empty", "bad", "b.exe");
        SetValue("Soft\\Run", "a", "changed.exe");
        // The first Yes goes to the change of "a", the second to "new", and the No to "bad", which
        // is therefore taken out of the store again.
        prompter_.answers = {kAnswerYes, kAnswerYes, kAnswerNo};  // items in order: Run, Empty
        Tick(*page);
        QCOMPARE(prompter_.questions.size(), qsizetype{3});
        QVERIFY(prompter_.questions[2].contains("bad"));
        QCOMPARE(TreeRows(*page),
                 (QStringList{"Run [1]", "  a = changed.exe [2]", "  b = two.exe [2]", "Empty [1]",
                              "  new = n.exe [2]", "Services [1]", "  s1 = /bin/s1 [2]"}));
        QVERIFY(!HasValue("Soft\\Empty", "bad"));
    }

    // A refused change that the store does not let be undone stays on show,
    // marked as kept but not accepted.
    void aChangeThatCannotBeUndoneIsShownAsKept() {
        auto page = MakePage();
        SetValue("Soft\\Empty", "new", "n.exe");
        SetValue("Soft\\Run", "a", "changed.exe");
        // Switched on after the changes are written and before the tick, so that what fails is the
        // undoing of the two refusals.
        store_->FailWrites(kErrorAccessDenied);
        prompter_.answers = {kAnswerNo, kAnswerNo};
        Tick(*page);
        store_->FailWrites(kErrorSuccess);
        QCOMPARE(TreeRows(*page),
                 (QStringList{"Run [1]", "  a = changed.exe  [kept, not accepted] [2]",
                              "  b = two.exe [2]", "Empty [1]",
                              "  new = n.exe  [kept, not accepted] [2]", "Services [1]",
                              "  s1 = /bin/s1 [2]"}));
    }

    void theTimerChecksOnItsOwn() {
        auto page = MakePage();
        SetValue("Soft\\Run", "c", "three.exe");
        prompter_.answers = {kAnswerYes};
        // No Tick() here: the macro keeps the event loop running for up to ten seconds, and the
        // page's own timer has to bring the question within that time.
        QTRY_VERIFY_WITH_TIMEOUT(Row(*page, "Run", "c") != nullptr, 10000);
    }

    // The script is empty, so a question about the lost value would be answered No, and its row
    // stays. anAcceptedRemovalTakesItsRowOut() covers the answer Yes.
    void entryRemovedElsewhereStaysInTheTree() {
        auto page = MakePage();
        KeyHandle key = 0;
        store_->OpenKey(kHkeyLocalMachine, "Soft\\Run", KeyAccess::Full, &key);
        store_->DeleteValue(key, "b");
        store_->CloseKey(key);
        Tick(*page);
        QVERIFY(Row(*page, "Run", "b") != nullptr);
    }

    // Which selections the Delete command accepts, from the menu and from Remove.
    void deleteNeedsAnEntryRow_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("deletable");
        struct Case {
            const char* name;
            const char* group;
            const char* entry;
            bool deletable;
        };
        // An empty group means no selection, an empty entry the group row. The last case has the
        // same text in both columns as the placeholder, so the page cannot tell the two apart by
        // their texts.
        const Case cases[] = {
            {"nothing selected", "", "", false},
            {"group row", "Run", "", false},
            {"placeholder", "Empty", "empty...", false},
            {"entry", "Run", "b", true},
            {"entry called empty... with a value", "Run", "empty...", true},
            {"entry called empty... without one", "Services", "empty...", true},
        };
        for (const Case& c : cases) {
            QTest::newRow(c.name) << QString(c.group) << QString(c.entry) << c.deletable;
        }
    }
    void deleteNeedsAnEntryRow() {
        QFETCH(QString, group);
        QFETCH(QString, entry);
        QFETCH(bool, deletable);
        // Both entries named like the placeholder are written before the page exists, so they
        // belong to the first reading and raise no question.
        SetValue("Soft\\Run", "empty...", "x.exe");
        SetValue("Soft\\Svc\\empty...", "Path", "");
        auto page = MakePage();
        const QStringList before = TreeRows(*page);
        Select(*page, group.isEmpty() ? nullptr : Row(*page, group, entry));
        const QStringList menu = ContextMenu(*page, false);
        const QStringList expected = deletable ? QStringList{"menu159", "&Delete"} : QStringList{};
        QCOMPARE(menu, expected);
        page->DeleteEntry();  // answered No
        // One question at most: the menu was closed without a choice, so only the direct
        // DeleteEntry() call can have asked.
        QCOMPARE(prompter_.questions, deletable ? QStringList{kDeleteQuestion} : QStringList{});
        QCOMPARE(TreeRows(*page), before);
        QVERIFY(HasValue("Soft\\Run", "b"));
    }

    // Delete from the context menu: the row and the value go; the last entry
    // of a group leaves the placeholder.
    void deleteFromTheContextMenu() {
        SetValue("Soft\\Empty", "only", "o.exe");
        auto page = MakePage();
        prompter_.answers = {kAnswerYes, kAnswerYes};
        Select(*page, Row(*page, "Run", "a"));
        QCOMPARE(ContextMenu(*page, true), (QStringList{"menu159", "&Delete"}));
        Select(*page, Row(*page, "Empty", "only"));
        ContextMenu(*page, true);
        QCOMPARE(prompter_.questions, (QStringList{kDeleteQuestion, kDeleteQuestion}));
        QCOMPARE(TreeRows(*page).mid(0, 5),
                 (QStringList{"Run [1]", "  b = two.exe [2]", "Empty [1]", "  empty... [-1]",
                              "Services [1]"}));
        QVERIFY(!HasValue("Soft\\Run", "a"));
        QVERIFY(!HasValue("Soft\\Empty", "only"));
        // The monitor's snapshot has to lose the entry along with the tree. If it still held "a",
        // the tick below could take the deletion for a change made elsewhere and ask about it.
        const CWatchState& run = std::as_const(page->Monitor()).Snapshot()[0];
        QCOMPARE(run.count, 1u);
        Tick(*page);
        QCOMPARE(prompter_.questions.size(), qsizetype{2});
    }

    // A change pending in another item when an entry is deleted goes into
    // the snapshot with the new reading, unasked and not shown.
    void deleteTakesPendingChangesIn() {
        auto page = MakePage();
        // Written after the first reading and not yet seen by a tick, so it is still pending when
        // "b" is deleted from another group.
        SetValue("Soft\\Svc\\s2", "Path", "/bin/s2");
        prompter_.answers = {kAnswerYes};
        Select(*page, Row(*page, "Run", "b"));
        page->DeleteEntry();
        Tick(*page);
        QCOMPARE(prompter_.questions, QStringList{kDeleteQuestion});
        QVERIFY(Row(*page, "Services", "s2") == nullptr);
        QVERIFY(Row(*page, "Run", "b") == nullptr);
    }

    void removeCommandOfTheMainWindow() {
        // The window under test brings its own store and settings, so the profile from init() is
        // taken away first.
        SetProfile(nullptr);
        test::MemoryProfile window;
        test::FakePrompter boxes;
        boxes.answer = kAnswerYes;
        auto& store = window.store;
        KeyHandle key = 0;
        store.CreateKey(kHkeyLocalMachine, "Soft\\Run", &key);
        store.SetStringValue(key, "a", "one.exe");
        store.CloseKey(key);
        store.CreateKey(kHkeyCurrentUser, WatchListKeyPath(), &key);
        store.SetStringValue(key, "Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Soft\\Run");
        store.CloseKey(key);
        test::TrayRecord tray;
        CWndListDlg main(window.settings, boxes, MonitorBinding{},
                         std::make_unique<test::FakeTrayBackend>(&tray));
        QVERIFY(main.Create());
        CMainRegistry& page = *main.Sheet()->Registry();
        // The page is ready as soon as the window is created, without having been in front;
        // otherwise there would be no row to select yet.
        QVERIFY(page.Initialized());
        Select(page, Row(page, "Run", "a"));
        main.OnCommand(kCmdRemove);  // the Network page is in front: nothing
        QVERIFY(boxes.boxes.empty());
        main.SwitchPage(CMainSheet::kRegistry);
        main.OnCommand(kCmdRemove);
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QCOMPARE(boxes.boxes[0].text, std::string(kDeleteQuestion));
        QCOMPARE(TreeRows(page), (QStringList{"Run [1]", "  empty... [-1]"}));
        store.OpenKey(kHkeyLocalMachine, "Soft\\Run", KeyAccess::Query, &key);
        std::string data;
        // The key itself still opens; only the value in it is gone.
        QCOMPARE(store.QueryValue(key, "a", &data), kErrorFileNotFound);
        store.CloseKey(key);
    }

    void switchOffKeepsTheFirstReading() {
        // Has to be written before the page is made, so that the page starts with the checks
        // switched off.
        profile_->WriteProfileInt(profile::kSettings, profile::kEnabledRegmon, 0);
        auto page = MakePage();
        SetValue("Soft\\Run", "c", "three.exe");
        Tick(*page);
        Tick(*page);
        QVERIFY(prompter_.questions.isEmpty());
        QCOMPARE(TreeRows(*page).mid(0, 3),
                 (QStringList{"Run [1]", "  a = one.exe [2]", "  b = two.exe [2]"}));
    }

    void noTimerIsReportedAndTheTreeStillFilled() {
        NoTimerPage page(*store_, prompter_);
        page.OnActivate();
        // The whole list is compared, so the lack of a timer must be reported exactly once and
        // with no other box.
        QCOMPARE(prompter_.boxes,
                 QStringList{"No timers are available.  Auto-update will be disabled."});
        QCOMPARE(prompter_.icons, std::vector<PromptIcon>{PromptIcon::None});
        QVERIFY(!page.TimerRunning());
        QCOMPARE(TreeRows(page).size(), qsizetype{7});
    }

    void theCheckTimerStartsAfterTheFirstReading() {
        TimerOrderPage page(*store_, prompter_);
        page.OnActivate();
        QVERIFY(page.TimerRunning());
        QVERIFY(page.readBeforeTimer);
    }

    void closeStopsTheTimer() {
        auto page = MakePage();
        QVERIFY(page->TimerRunning());
        // The page object still exists after close(), so the timer must have been stopped by the
        // closing and not by the destructor.
        page->close();
        QVERIFY(!page->TimerRunning());
    }

    // The program's road: the file-system store of a fresh home, the default
    // watch list, a new autostart entry asked about by the ticks.
    void newAutostartEntryOnTheFileStore() {
        FileStoreHome home;
        // Checked before the page exists: if the store worked in another home, the test would stop
        // here and not create or delete files there.
        QCOMPARE(QString::fromStdString(home.roots.home), home_.path());
        const fs::path& autostart = home.autostart;

        CMainRegistry page(home.files, prompter_);
        page.OnActivate();
        // FileStoreHome removed this folder, so activating the page must have created it.
        QVERIFY(fs::is_directory(autostart));
        QVERIFY(Row(page, "User autostart", "empty...") != nullptr);
        QVERIFY(prompter_.boxes.isEmpty());

        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete before the first tick reads it.
        std::ofstream(autostart / "evil.desktop") << "[Desktop Entry]\nExec=/tmp/evil\n";
        std::ofstream(autostart / "tool.desktop") << "[Desktop Entry]\nExec=/usr/bin/tool\n";
        prompter_.answers = {kAnswerNo, kAnswerYes};
        // At most two ticks, and no more once one has asked. Both questions must therefore have
        // come by the end of the first tick that asks.
        for (int tick = 0; tick < 2 && prompter_.questions.isEmpty(); ++tick) Tick(page);
        QCOMPARE(prompter_.questions.size(), qsizetype{2});
        QVERIFY(prompter_.questions[0].contains("evil.desktop"));
        QVERIFY(!fs::exists(autostart / "evil.desktop"));
        QVERIFY(fs::exists(autostart / "tool.desktop"));
        QTreeWidgetItem* group = Row(page, "User autostart");
        // A single child shows two things: the placeholder went with the accepted entry, and the
        // refused one left no row.
        QCOMPARE(group->childCount(), 1);
        QCOMPARE(group->child(0)->text(0), QString("tool.desktop"));
        QCOMPARE(group->child(0)->text(1), QString("Exec=/usr/bin/tool"));

        // Deleting it through the page removes the file itself.
        prompter_.answers = {kAnswerYes};
        Select(page, group->child(0));
        page.DeleteEntry();
        QVERIFY(!fs::exists(autostart / "tool.desktop"));
        QCOMPARE(TreeRows(page).mid(0, 2), (QStringList{"User autostart [1]", "  empty... [-1]"}));
    }

    // An entry removed from a place is asked about; Yes takes its row out of
    // the tree, and the last one leaves the placeholder.
    void anAcceptedRemovalTakesItsRowOut() {
        FileStoreHome home;
        // The entry must be there before OnActivate(), or its removal would be no change against
        // the first reading.
        fs::create_directories(home.autostart);
        std::ofstream(home.autostart / "tool.desktop") << "[Desktop Entry]\nExec=/usr/bin/tool\n";
        CMainRegistry page(home.files, prompter_);
        page.OnActivate();
        QVERIFY(Row(page, "User autostart", "tool.desktop") != nullptr);

        fs::remove(home.autostart / "tool.desktop");
        prompter_.answers = {kAnswerYes};
        for (int tick = 0; tick < 2 && prompter_.questions.isEmpty(); ++tick) Tick(page);
        QCOMPARE(prompter_.questions.size(), qsizetype{1});
        QVERIFY(prompter_.questions[0].contains("tool.desktop"));
        QCOMPARE(TreeRows(page).mid(0, 2), (QStringList{"User autostart [1]", "  empty... [-1]"}));
    }

    void aChangeIsAskedAboutWithoutWaitingForTheTimer() {
        FileStoreHome home;
        const fs::path& autostart = home.autostart;

        SlowTimerPage page(home.files, prompter_);
        page.OnActivate();
        QVERIFY(prompter_.boxes.isEmpty());
        std::ofstream(autostart / "evil.desktop") << "[Desktop Entry]\nExec=/tmp/evil\n";
        prompter_.answers = {kAnswerNo};
        // Waiting runs the event loop, through which the change notice arrives; five seconds are
        // far too short for this page's timer. The answer is given at once, so the refusal has
        // been carried out when the file is checked below.
        QTRY_VERIFY_WITH_TIMEOUT(!prompter_.questions.isEmpty(), 5000);
        QVERIFY(prompter_.questions[0].contains("evil.desktop"));
        QVERIFY(!fs::exists(autostart / "evil.desktop"));
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc
// output is included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(RegistryPageTest)
#include "registry_page_test.moc"
