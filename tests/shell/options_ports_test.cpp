// The Monitor page's safe ports: the reverse order in the profile, in-place
// editing through the editor, refused duplicates, the tool bar's commands
// and the limit of rows.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "engine/DetectionSettings.h"
#include "options_fakes.h"
#include "shell/CGeneralPage.h"
#include "shell/CMonitorPage.h"
#include "shell/OptionsRules.h"
#include "shell/SafePortEditor.h"

using namespace vellox;
namespace pn = vellox::profile;

using Rows = std::vector<std::string>;
// Lets QTest carry a Rows value in a data column and QFETCH read it back; it must come before the
// first such use.
Q_DECLARE_METATYPE(Rows)

class OptionsPortsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OptionsWorld> world_;

    std::unique_ptr<COptionsDlg> OpenSheet() { return world_->OpenSheet(); }
    // Stores `ports` as port1, port2, ...
    void StorePorts(const Rows& ports) {
        // Entry numbers start at 1 and nothing is reversed here: {"80", "135"} becomes port1=80
        // and port2=135. The reversal under test belongs to the page's save.
        for (std::size_t i = 0; i < ports.size(); ++i) {
            world_->Settings().WriteProfileString(pn::kSafeports, "port" + std::to_string(i + 1),
                                                  ports[i]);
        }
    }
    Rows StoredPorts() {
        Rows ports;
        // Reads one entry past kSafeportCount, so a save that wrote too many would show up. The
        // entry name stays in each result, so a gap in the numbering is visible as well.
        for (int i = 1; i <= pn::kSafeportCount + 1; ++i) {
            const std::string text =
                world_->Settings().GetProfileString(pn::kSafeports, "port" + std::to_string(i));
            if (!text.empty()) ports.push_back("port" + std::to_string(i) + "=" + text);
        }
        return ports;
    }

  private slots:
    void init() {
        world_ = std::make_unique<test::OptionsWorld>();
        world_->UseAdapter("eth0", "e1000");
    }
    void cleanup() { world_.reset(); }

    void rowsAreStoredInReverseAndListedBackThatWay() {
        StorePorts({"21", "23", "25", "110", "143"});  // a longer list before: all replaced
        {
            auto sheet = OpenSheet();
            SafePortEditor* ports = sheet->MonitorPage()->Ports();
            // Drops the five rows loaded from the profile, so the save has to shorten the stored
            // list from five entries to three.
            ports->SetRows({});
            for (const char* port : {"80", "135", "139"}) {
                ports->NewRow();
                // NewRow appends, so the row to fill is the last one.
                QVERIFY(ports->CommitEdit(ports->List()->count() - 1, QString::fromLatin1(port)));
            }
            QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
            QCOMPARE(sheet->result(), int(QDialog::Accepted));
        }
        // Rows 80, 135, 139 are saved from the bottom up, which puts 139 in port1. The whole list
        // is compared, so a leftover port4 or port5 would fail here.
        QCOMPARE(StoredPorts(), (Rows{"port1=139", "port2=135", "port3=80"}));
        const DetectionSettings settings = GetDetectionSettings(false);
        QCOMPARE(settings.safePorts[0], 139);
        QCOMPARE(settings.safePorts[1], 135);
        QCOMPARE(settings.safePorts[2], 80);
        // Slot 3 would hold 110 if the old port4 had survived the save.
        QCOMPARE(settings.safePorts[3], 0);

        auto again = OpenSheet();
        // Loading follows the entry numbers without turning them round, so the rows come back in
        // the opposite order to the one typed.
        QCOMPARE(again->MonitorPage()->Ports()->Rows(), (Rows{"139", "135", "80"}));
        QVERIFY(!again->MonitorPage()->Ports()->List()->item(0)->icon().isNull());
    }

    void editingInPlace() {
        auto sheet = OpenSheet();
        SafePortEditor* ports = sheet->MonitorPage()->Ports();
        QListWidget* list = ports->List();
        // The key presses below need an editor that is shown and can take the focus, which
        // requires the window to be on screen.
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));

        // New opens an editor on a fresh row; Enter ends the edit.
        ports->NewAction()->trigger();
        QLineEdit* editor = nullptr;
        // The editor may appear only after events have run, so the lookup is repeated, assigning
        // the pointer anew on each try.
        QTRY_VERIFY((editor = list->findChild<QLineEdit*>()) != nullptr && editor->isVisible());
        QTest::keyClicks(editor, QStringLiteral("445"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(ports->Rows(), (Rows{"445"}));
        QVERIFY(sheet->ApplyButton()->isEnabled());

        // A new row left with Escape goes again.
        ports->NewAction()->trigger();
        QTRY_COMPARE(list->count(), 2);
        // Asks for the focused editor rather than any child: the editor of the previous edit may
        // still be waiting for deletion, and findChild could return that one.
        QTRY_VERIFY((editor = list->focusWidget() ? qobject_cast<QLineEdit*>(list->focusWidget())
                                                  : nullptr) != nullptr);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_COMPARE(list->count(), 1);
        QCOMPARE(ports->Rows(), (Rows{"445"}));
        QVERIFY(sheet->isVisible());  // Escape ended the edit, not the sheet
        QVERIFY(world_->prompter.boxes.empty());

        // A held port typed into a new row: one box, and the row goes.
        ports->NewAction()->trigger();
        QTRY_VERIFY((editor = list->focusWidget() ? qobject_cast<QLineEdit*>(list->focusWidget())
                                                  : nullptr) != nullptr);
        QTest::keyClicks(editor, QStringLiteral("445"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Polled because the box is put up after the edit has ended, not during the key press.
        QTRY_COMPARE(world_->prompter.boxes.size(), size_t(1));
        QTRY_COMPARE(list->count(), 1);
        // Gives a second box the chance to appear before the count is checked again; losing focus
        // as the row goes could otherwise report the same duplicate twice.
        QCoreApplication::processEvents();
        QCOMPARE(world_->prompter.boxes.size(), size_t(1));
        QCOMPARE(ports->Rows(), (Rows{"445"}));
    }

    void editsRefused_data() {
        QTest::addColumn<int>("row");  // -1: a new row
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<Rows>("after");
        QTest::newRow("another row's port") << 0 << "135" << true << Rows{"80", "135", "abc"};
        // Row 1 is given "ABC" while row 2 holds "abc": the duplicate check ignores case.
        QTest::newRow("same text, other case") << 1 << "ABC" << true << Rows{"80", "135", "abc"};
        QTest::newRow("new row, a held port") << -1 << "80" << true << Rows{"80", "135", "abc"};
        QTest::newRow("own text again") << 2 << "abc" << false << Rows{"80", "135", "abc"};
        // A row is not compared with itself, so changing just the case of its own text is accepted
        // and kept.
        QTest::newRow("own text, other case") << 2 << "ABC" << false << Rows{"80", "135", "ABC"};
        // An empty text on an existing row restores the old one, here "135", and no box is shown.
        QTest::newRow("emptied") << 1 << "" << false << Rows{"80", "135", "abc"};
        QTest::newRow("a free port") << 0 << "8080" << false << Rows{"8080", "135", "abc"};
    }
    void editsRefused() {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QFETCH(Rows, after);
        StorePorts({"80", "135", "abc"});
        auto sheet = OpenSheet();
        SafePortEditor* ports = sheet->MonitorPage()->Ports();
        if (row < 0) {
            ports->NewRow();
            // The new row sits at the end, index 3 after the three stored ones. When its text is
            // refused it has to vanish, leaving the original three.
            row = ports->List()->count() - 1;
        }
        ports->CommitEdit(row, text);
        QCOMPARE(ports->Rows(), after);
        // The visible items are compared as well as Rows(), so a refused text left standing in the
        // list would be noticed.
        for (int i = 0; i < ports->List()->count(); ++i) {
            QCOMPARE(ports->List()->item(i)->text().toStdString(), after[std::size_t(i)]);
        }
        QCoreApplication::processEvents();  // the box comes after the edit has ended
        if (refused) {
            QCOMPARE(world_->prompter.boxes.size(), size_t(1));
            QCOMPARE(world_->prompter.boxes[0].text,
                     std::string("This item is already part of the list, please use another name"));
        } else {
            QVERIFY(world_->prompter.boxes.empty());
        }
    }

    // Only whole numbers 1-65535 are stored; a row that is none stops the
    // save before anything is written (the General page neither), names the
    // row, brings the Monitor page to the front and keeps the sheet open.
    void rowsThatAreNoPortStopTheSave_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("badRow");  // -1: saved
        QTest::newRow("letters") << Rows{"21", "abc"} << 1;
        QTest::newRow("zero") << Rows{"0"} << 0;
        QTest::newRow("above 65535") << Rows{"80", "65536"} << 1;
        QTest::newRow("sign") << Rows{"+80"} << 0;
        QTest::newRow("blank inside") << Rows{"8 0"} << 0;
        // The value would be 80, yet the text is refused for its length; the five digits of
        // "00080" below are accepted.
        QTest::newRow("very long") << Rows{"000000000000000080"} << 0;
        QTest::newRow("bounds") << Rows{"1", "65535", "00080"} << -1;
    }
    void rowsThatAreNoPortStopTheSave() {
        QFETCH(Rows, rows);
        QFETCH(int, badRow);
        // A known entry from before, so a refused save can be told from one that cleared or
        // replaced the list.
        StorePorts({"139"});
        auto sheet = OpenSheet();
        CMonitorPage* page = sheet->MonitorPage();
        page->Ports()->SetRows(rows);
        // Both pages get a pending change and the General page is left in front. A refused save
        // must write neither, and the switch to the Monitor page can be observed.
        page->RegistryMonitorBox()->click();
        sheet->SetCurrentPage(kGeneralPageIndex);
        sheet->GeneralPage()->RunMinimizedBox()->click();
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        if (badRow < 0) {
            QCOMPARE(sheet->result(), int(QDialog::Accepted));
            QCOMPARE(StoredPorts().size(), rows.size());
            QVERIFY(world_->prompter.boxes.empty());
            return;
        }
        QVERIFY(sheet->isVisible());
        QCOMPARE(world_->prompter.boxes.size(), size_t(1));
        const std::string text = world_->prompter.boxes[0].text;
        // The message counts rows from 1: for {"21", "abc"} the bad index is 1 and the text must
        // contain row 2 ("abc").
        QVERIFY2(text.find("row " + std::to_string(badRow + 1) + " (\"" + rows[badRow] + "\")") !=
                     std::string::npos,
                 text.c_str());
        QCOMPARE(sheet->CurrentPage(), kMonitorPageIndex);
        QCOMPARE(page->Ports()->List()->currentRow(), badRow);
        QCOMPARE(StoredPorts(), Rows{"port1=139"});
        // -99 is what Int() gives for a missing entry, so these checks prove that nothing was
        // written at all, not just that the old value was kept.
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunAtStartUp), -99);
        // Apply is refused the same way and stays on for the next try.
        QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
        QCOMPARE(world_->prompter.boxes.size(), size_t(2));
        QVERIFY(sheet->ApplyButton()->isEnabled());
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), -99);
    }

    void toolBarCommands() {
        StorePorts({"21", "23", "25"});
        auto sheet = OpenSheet();
        SafePortEditor* ports = sheet->MonitorPage()->Ports();
        QListWidget* list = ports->List();
        QVERIFY(!ports->DeleteAction()->isEnabled());  // no current row yet

        list->setCurrentRow(0);
        QVERIFY(!ports->MoveUpAction()->isEnabled());
        // 21 moves from row 0 to row 1 and stays the current row, so repeated moves act on the
        // same port.
        ports->MoveDownAction()->trigger();
        QCOMPARE(ports->Rows(), (Rows{"23", "21", "25"}));
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(sheet->ApplyButton()->isEnabled());
        list->setCurrentRow(2);
        QVERIFY(!ports->MoveDownAction()->isEnabled());
        // 25 goes up from row 2 to row 1 and remains current, which is why the Delete that follows
        // removes 25 and leaves 23 and 21.
        ports->MoveUpAction()->trigger();
        QCOMPARE(ports->Rows(), (Rows{"23", "25", "21"}));
        ports->DeleteAction()->trigger();
        QCOMPARE(ports->Rows(), (Rows{"23", "21"}));

        sheet->OnApply();
        // Saved from the bottom up again: 21, the last row, becomes port1. The third entry stored
        // at the start must be gone.
        QCOMPARE(StoredPorts(), (Rows{"port1=21", "port2=23"}));
    }

    void newStopsAtTheRowsTheDetectionHolds() {
        Rows full;
        // Stops one short of kSafeportCount, and that is already a full list: New is off with
        // these rows.
        for (int port = 1; port < pn::kSafeportCount; ++port) full.push_back(std::to_string(port));
        StorePorts(full);
        auto sheet = OpenSheet();
        SafePortEditor* ports = sheet->MonitorPage()->Ports();
        QCOMPARE(ports->List()->count(), pn::kSafeportCount - 1);
        QVERIFY(!ports->NewAction()->isEnabled());
        // Called directly, past the disabled action, to show that NewRow itself keeps to the
        // limit.
        ports->NewRow();
        QCOMPARE(ports->List()->count(), pn::kSafeportCount - 1);
        ports->List()->setCurrentRow(0);
        ports->DeleteAction()->trigger();
        QVERIFY(ports->NewAction()->isEnabled());

        // Every listed port reaches the detection settings.
        sheet->OnApply();
        const DetectionSettings settings = GetDetectionSettings(false);
        // With port 1 deleted, rows 2 to kSafeportCount - 1 are saved in reverse. If the count
        // were 5, rows 2, 3, 4 would fill the slots as 4, 3, 2, followed by 0: slot 0 holds the
        // highest port, slot 2 holds port 2 and slot 3 is empty.
        QCOMPARE(settings.safePorts[0], pn::kSafeportCount - 1);
        QCOMPARE(settings.safePorts[pn::kSafeportCount - 3], 2);
        QCOMPARE(settings.safePorts[pn::kSafeportCount - 2], 0);
    }
};

QTEST_MAIN(OptionsPortsTest)
#include "options_ports_test.moc"
