// The Options sheet: the page it opens with, which pages save, the General
// settings with the autostart entry, the adapter choice and its refusal,
// the answer box, Cancel and the modal run.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "engine/DetectionSettings.h"
#include "options_fakes.h"
#include "regmon/RegMonitor.h"
#include "shell/CGeneralPage.h"
#include "shell/CMonitorPage.h"
#include "shell/SafePortEditor.h"

using namespace vellox;
namespace pn = vellox::profile;

namespace {

// Drives the real Options sheet with simulated clicks and keys, then looks at what reached the
// settings store, the autostart entry, the prompter and the running monitor. Each test fills a
// fresh world_ with stored values, opens a sheet on it, changes controls through the page
// accessors and ends with Apply, OK, Cancel or Escape. The order counts: values have to be stored
// before the sheet opens, because the pages show what they find then. A page that was not shown is
// not initialised, and OK leaves its settings alone. In the checks, -99 and "(missing)" stand for
// a value that is not stored.
QString ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(none)");
    return QString::fromUtf8(file.readAll());
}

// The QFile goes out of scope at the end, which flushes and closes it, so the text is on disk when
// a sheet opened afterwards looks at it.
void WriteFile(const std::string& path, const QByteArray& text) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

// Qt Test runs each private slot as a test and takes the rows from the slot of the same name
// ending in _data. init() and cleanup() run around every row, so rows do not see each other's
// settings.
class OptionsSheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OptionsWorld> world_;

    // The tests hold the returned sheet in a local variable, so it is destroyed before cleanup()
    // takes the world away.
    std::unique_ptr<COptionsDlg> OpenSheet() { return world_->OpenSheet(); }

  private slots:
    void init() {
        world_ = std::make_unique<test::OptionsWorld>();
        // One adapter is there to choose, but none is stored as chosen. A test that wants OK to
        // succeed with the Monitor page shown has to store "eth0" or pick it in the list.
        world_->adapters.table = {{"eth0", "e1000, 52:54:00:12:34:56"}};
        // This is a global that a saved Monitor page changes, so a new world does not reset it.
        // Without this line a test that switches it off would spoil the later ones that expect it
        // on.
        RegistryMonitorEnabled = true;
    }
    void cleanup() { world_.reset(); }

    // With no last page stored the sheet opens on page 1, Monitor. General stays uninitialised, so
    // OK must write neither its settings nor the autostart entry.
    void firstOpeningShowsMonitorAndLeavesGeneralAlone() {
        // The Monitor page is saved here, and without a stored adapter OK would be refused.
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        // QFile creates the file but not the folders above it.
        std::filesystem::create_directories(world_->autostart.Folder());
        WriteFile(world_->autostart.Path(), "kept as it was\n");
        auto sheet = OpenSheet();
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(sheet->CurrentPage(), 1);
        QVERIFY(!sheet->GeneralPage()->Initialised());

        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunAtStartUp), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), -99);
        // The text is no valid autostart entry, so rewriting the entry in any form would show up
        // here.
        QCOMPARE(ReadFile(world_->autostart.Path()), QStringLiteral("kept as it was\n"));
        QCOMPARE(world_->Int(pn::kSettings, pn::kLastActivePage), 1);
        QVERIFY(world_->prompter.boxes.empty());
    }

    // Launch on Startup shows whether the entry is there; OK touches the
    // entry only when the box was changed.
    void generalShownFirst_data() {
        QTest::addColumn<bool>("entryBefore");
        QTest::addColumn<bool>("clickLaunch");
        QTest::addColumn<int>("runAtStartUp");
        QTest::addColumn<QString>("execAfter");  // empty: no entry
        // The path differs from the one the sheet itself writes, /opt/vellox. If OK rewrote an
        // entry whose box was not touched, Exec would change and this row would fail.
        QTest::newRow("entry there, untouched") << true << false << 1 << "/old/place/vellox";
        QTest::newRow("no entry, untouched") << false << false << 0 << "";
        QTest::newRow("entry there, unticked") << true << true << 0 << "";
        QTest::newRow("no entry, ticked") << false << true << 1 << "/opt/vellox/vellox";
    }
    void generalShownFirst() {
        QFETCH(bool, entryBefore);
        QFETCH(bool, clickLaunch);
        QFETCH(int, runAtStartUp);
        QFETCH(QString, execAfter);
        // Page 0 is General, so this time Monitor is the page that is never shown.
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kLastActivePage, 0);
        if (entryBefore) QVERIFY(world_->autostart.Set("/old/place"));

        auto sheet = OpenSheet();
        QCOMPARE(sheet->CurrentPage(), 0);
        QVERIFY(!sheet->MonitorPage()->Initialised());
        CGeneralPage* page = sheet->GeneralPage();
        QCOMPARE(page->RunAtStartUpBox()->isChecked(), entryBefore);
        QVERIFY(!page->RunMinimizedBox()->isChecked());
        // The box has the opposite sense of the stored value: nothing stored in kWarningNotShow
        // means the warning is shown, so the box is ticked.
        QVERIFY(page->ShowWarningBox()->isChecked());
        QVERIFY(!sheet->ApplyButton()->isEnabled());
        if (clickLaunch) {
            page->RunAtStartUpBox()->click();
            QVERIFY(sheet->ApplyButton()->isEnabled());
        }

        // The Monitor page was never shown, so no adapter is asked for.
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunAtStartUp), runAtStartUp);
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), 0);
        // Run minimized is written as 0 even when untouched, but the warning value stays missing
        // unless its box was changed.
        QCOMPARE(world_->Int(pn::kSettings, pn::kWarningNotShow), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kLastActivePage), 0);
        // The registry monitor setting and the adapter belong to the Monitor page, which was not
        // initialised and so is not saved.
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), -99);
        QCOMPARE(world_->Text(pn::kSettings, pn::kAdapterName), std::string("(missing)"));
        QCOMPARE(QFile::exists(QString::fromStdString(world_->autostart.Path())),
                 !execAfter.isEmpty());
        if (!execAfter.isEmpty()) {
            // The line breaks on both sides make this match the whole line, so neither a longer
            // path nor another key ending in Exec can pass.
            QVERIFY(ReadFile(world_->autostart.Path()).contains("\nExec=" + execAfter + "\n"));
        }
    }

    // OK on both untouched pages leaves the program doing what it did: the
    // boxes show the defaults the program acts on.
    void untouchedOkKeepsWhatTheProgramDoes_data() {
        // The values themselves are 0 or 1, so -1 is free to mean that the row stores nothing and
        // the default decides.
        QTest::addColumn<int>("runMinimized");  // -1: missing
        QTest::addColumn<int>("warningNotShow");
        QTest::addColumn<int>("answerMode");
        QTest::newRow("nothing stored") << -1 << -1 << -1;
        QTest::newRow("all set") << 1 << 1 << 1;
        QTest::newRow("all cleared") << 0 << 0 << 0;
    }
    void untouchedOkKeepsWhatTheProgramDoes() {
        QFETCH(int, runMinimized);
        QFETCH(int, warningNotShow);
        QFETCH(int, answerMode);
        SettingsStore& settings = world_->Settings();
        // Both pages are saved in this test, and Monitor refuses to save without an adapter.
        settings.WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        if (runMinimized >= 0)
            settings.WriteProfileInt(pn::kSettings, pn::kRunMinimized, runMinimized);
        if (warningNotShow >= 0) {
            settings.WriteProfileInt(pn::kSettings, pn::kWarningNotShow, warningNotShow);
        }
        if (answerMode >= 0) settings.WriteProfileInt(pn::kAdvanced, pn::kAnswerMode, answerMode);
        // What the program does before: window hidden at start, warning shown, answers sent.
        const bool hiddenBefore =
            settings.GetProfileInt(pn::kSettings, pn::kRunMinimized,
                                   pn::defaults::kRunMinimizedMainWindow) != 0;
        // Stored 1 means "do not show", so the comparison with 0 turns it into the sense of the
        // box. In the row "all set" warnBefore is false and the box must be unticked.
        const bool warnBefore = settings.GetProfileInt(pn::kSettings, pn::kWarningNotShow,
                                                       pn::defaults::kWarningNotShow) == 0;
        const int answersBefore = GetDetectionSettings(true).answerMode;
        // Checks the starting point before the sheet is involved: a missing answer mode must count
        // as 0, answers sent.
        QCOMPARE(answersBefore, answerMode < 0 ? 0 : answerMode);

        auto sheet = OpenSheet();
        // The sheet opened on Monitor, and going to General initialises that page too. OK then
        // saves both, which is the point of the test.
        sheet->SetCurrentPage(0);
        QCOMPARE(sheet->GeneralPage()->RunMinimizedBox()->isChecked(), hiddenBefore);
        QCOMPARE(sheet->GeneralPage()->ShowWarningBox()->isChecked(), warnBefore);
        QCOMPARE(sheet->MonitorPage()->NoAnswerBox()->isChecked(), answersBefore != 0);
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));

        // Read with the program's own default, not as a raw number, because OK may store a value
        // that was missing. In "nothing stored" the missing value becomes 0, which means the same
        // to the program.
        QCOMPARE(settings.GetProfileInt(pn::kSettings, pn::kRunMinimized,
                                        pn::defaults::kRunMinimizedMainWindow) != 0,
                 hiddenBefore);
        QCOMPARE(settings.GetProfileInt(pn::kSettings, pn::kWarningNotShow,
                                        pn::defaults::kWarningNotShow) == 0,
                 warnBefore);
        QCOMPARE(GetDetectionSettings(false).answerMode, answersBefore);
        // No row creates an entry and the launch box is never clicked, so saving the General page
        // must not create one either.
        QVERIFY(!QFile::exists(QString::fromStdString(world_->autostart.Path())));
    }

    // The warning box turns the warning back on after "Do not show".
    void warningBoxWritesWarningNotShow() {
        // Stored 1 leaves the box unticked; one click ticks it, and OK must store the opposite, 0.
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kWarningNotShow, 1);
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kLastActivePage, 0);
        auto sheet = OpenSheet();
        QVERIFY(!sheet->GeneralPage()->ShowWarningBox()->isChecked());
        sheet->GeneralPage()->ShowWarningBox()->click();
        QVERIFY(sheet->ApplyButton()->isEnabled());
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(world_->Int(pn::kSettings, pn::kWarningNotShow), 0);
    }

    // Off unless stored; its text names the scan threshold; ticked, it is stored.
    void warnOnlyForScansBox() {
        // Stored before the sheet opens, since the number 7 has to appear in the text of the box.
        world_->Settings().WriteProfileInt(pn::kAdvanced, pn::kScanPorts, 7);
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kLastActivePage, 0);
        auto sheet = OpenSheet();
        QCheckBox* box = sheet->GeneralPage()->WarnOnlyForScansBox();
        QVERIFY(!box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Warn only for scans (7 ports or more)"));
        box->click();
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(world_->Int(pn::kSettings, pn::kWarnOnlyForScans), 1);
    }

    // The controls are looked up by object name, so renaming one in a page breaks this test even
    // if the page looks the same.
    void alarmGroupAndTips() {
        auto sheet = OpenSheet();
        sheet->SetCurrentPage(0);
        // The Alarm group's controls are grey, and a readable line says why.
        QGroupBox* alarm = sheet->GeneralPage()->AlarmGroup();
        for (const char* name : {"check1028", "edit1027", "button1029", "button1020", "check1032",
                                 "edit1030", "button1031", "button1021"}) {
            // The search starts at the group box, so a control that was moved out of the Alarm
            // group is reported as missing.
            auto* control = alarm->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(control && !control->isEnabled(), name);
        }
        QLabel* why = sheet->GeneralPage()->AlarmNote();
        // isVisible() needs the page itself to be in front, hence the switch to page 0 above.
        // isEnabled() is false below a disabled parent, so the note cannot sit in a group that is
        // switched off as a whole.
        QVERIFY(why->isVisible() && why->isEnabled());
        QVERIFY(why->text().contains(QStringLiteral("no sounds")));

        const struct {
            const char* name;
            const char* tip;
        } tips[] = {
            {"check1018", "Launch Vellox on Startup"},
            {"check1019", "Launch Vellox minimized"},
            {"combo1010", "Choose network adapter"},
            {"list1002", "Enter safe ports here"},
            {"check1044", "Check registy for changes"},
            {"check1045", "Enable/Disable network monitor"},
        };
        for (const auto& tip : tips) {
            // Searched from the sheet, because the list mixes controls of both pages. A tip can be
            // read while its page is behind the other.
            auto* control = sheet->findChild<QWidget*>(QString::fromLatin1(tip.name));
            QVERIFY2(control, tip.name);
            QCOMPARE(control->toolTip(), QString::fromLatin1(tip.tip));
        }
        // isHidden() and not !isVisible(): General is in front, so every control on the Monitor
        // page is invisible now. Only isHidden() tells that this box was itself hidden.
        QVERIFY(sheet->MonitorPage()->NetworkMonitorBox()->isHidden());
    }

    void storedAdapterIsPreselected_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("selected");
        QTest::newRow("0001 of two")
            << QStringList{"0000", "0001"} << "0001"
            << QStringList{"0000: 0000 card", "0001: 0001 card"} << "0001: 0001 card";
        // The entries sort as whole texts, and "0" comes before ":", so "eth10: ..." stands above
        // "eth1: ...". Looking for the first entry that begins with "eth1" would select eth10, so
        // the key has to match in full.
        QTest::newRow("eth1 beside eth10")
            << QStringList{"eth1", "eth10"} << "eth1"
            << QStringList{"eth10: eth10 card", "eth1: eth1 card"} << "eth1: eth1 card";
        // The order of the adapter table is not kept: wlan0 is first there and last in the box,
        // and it must still be the one selected.
        QTest::newRow("sorted without case")
            << QStringList{"wlan0", "Docker0", "eth0"} << "wlan0"
            << QStringList{"Docker0: Docker0 card", "eth0: eth0 card", "wlan0: wlan0 card"}
            << "wlan0: wlan0 card";
        // When the stored adapter is gone, nothing is selected. Falling back to the first entry
        // would change the user's choice silently at the next OK.
        QTest::newRow("stored key gone")
            << QStringList{"0000"} << "0001" << QStringList{"0000: 0000 card"} << "";
    }
    void storedAdapterIsPreselected() {
        QFETCH(QStringList, keys);
        QFETCH(QString, stored);
        QFETCH(QStringList, entries);
        QFETCH(QString, selected);
        // Removes the eth0 entry from init(), so the box shows the adapters of the row and no
        // others.
        world_->adapters.table.clear();
        for (const QString& key : keys) {
            world_->adapters.table.push_back({key.toStdString(), (key + " card").toStdString()});
        }
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName,
                                              stored.toStdString());
        auto sheet = OpenSheet();
        QComboBox* box = sheet->MonitorPage()->AdapterBox();
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        QCOMPARE(shown, entries);
        QCOMPARE(box->currentText(), selected);

        // OK without touching the list writes the key again.
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "changed meanwhile");
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        // No selection means OK is refused with one message box. The sheet was not accepted, so
        // result() still has its starting value, Rejected.
        if (selected.isEmpty()) {
            QCOMPARE(world_->prompter.boxes.size(), size_t(1));
            QCOMPARE(sheet->result(), int(QDialog::Rejected));
        } else {
            QVERIFY(world_->prompter.boxes.empty());
            // The store held "changed meanwhile" just before OK, so the key can only be back
            // because the page wrote it.
            QCOMPARE(world_->Text(pn::kSettings, pn::kAdapterName), stored.toStdString());
        }
    }

    // No adapter chosen: nothing of either page is written, the Monitor page
    // comes to the front and Apply stays on; once one is chosen, everything
    // is saved together and Apply goes off.
    void noAdapterChosenSavesNothing() {
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kLastActivePage, 0);
        auto sheet = OpenSheet();
        sheet->GeneralPage()->RunMinimizedBox()->click();
        sheet->SetCurrentPage(1);
        CMonitorPage* page = sheet->MonitorPage();
        // eth0 is in the list but not stored as chosen; a single adapter is not chosen on the
        // user's behalf.
        QCOMPARE(page->AdapterBox()->currentIndex(), -1);
        // Changes on both pages, a tick here, a port below and Run minimized above, make a partly
        // done save visible whichever page is written first.
        page->RegistryMonitorBox()->click();
        page->Ports()->NewRow();
        QVERIFY(page->Ports()->CommitEdit(0, QStringLiteral("21")));
        // Back to General, so that the later check for page 1 proves that the refusal itself
        // brought Monitor to the front.
        sheet->SetCurrentPage(0);

        QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
        QCOMPARE(world_->prompter.boxes.size(), size_t(1));
        QCOMPARE(world_->prompter.boxes[0].text, std::string("Please choice adapter first."));
        QCOMPARE(world_->prompter.boxes[0].caption, std::string("Vellox"));
        QCOMPARE(sheet->CurrentPage(), 1);
        QVERIFY(sheet->isVisible());
        // The changes are still unsaved, so Apply has to stay available for a second try.
        QVERIFY(sheet->ApplyButton()->isEnabled());
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), -99);
        // The running program's switch must be as untouched as the stored value.
        QVERIFY(RegistryMonitorEnabled);
        QCOMPARE(world_->Text(pn::kSafeports, "port1"), std::string("(missing)"));
        QCOMPARE(world_->Int(pn::kAdvanced, pn::kAnswerMode), -99);
        // The General page has nothing wrong with it, yet it is not written either. The adapter
        // therefore has to be checked before the first page writes anything.
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), -99);
        QCOMPARE(world_->Text(pn::kSettings, pn::kAdapterName), std::string("(missing)"));

        // OK is refused the same way and keeps the sheet open.
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(world_->prompter.boxes.size(), size_t(2));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->result(), int(QDialog::Rejected));
        // Still the 0 stored at the start, although page 1 is in front: the last page is written
        // only when the sheet closes with OK.
        QCOMPARE(world_->Int(pn::kSettings, pn::kLastActivePage), 0);

        page->AdapterBox()->setCurrentIndex(0);
        QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
        // Still two boxes, so this Apply went through without a further message.
        QCOMPARE(world_->prompter.boxes.size(), size_t(2));
        QVERIFY(!sheet->ApplyButton()->isEnabled());
        QCOMPARE(world_->Text(pn::kSettings, pn::kAdapterName), std::string("eth0"));
        // The edits made before the two refusals were kept in the pages and are saved now, without
        // being entered again.
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), 0);
        QVERIFY(!RegistryMonitorEnabled);
        QCOMPARE(world_->Text(pn::kSafeports, "port1"), std::string("21"));
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), 1);
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        QCOMPARE(world_->Int(pn::kSettings, pn::kLastActivePage), 1);
    }

    // A computer without any adapter to choose still saves everything else,
    // and the box says so; Apply stays on, since the adapter is not saved.
    void noAdapterToChooseSavesTheRest() {
        // An empty table is a different case from an unchosen adapter. Here the user has nothing
        // to pick, so refusing would make every other setting impossible to save.
        world_->adapters.table.clear();
        auto sheet = OpenSheet();
        sheet->MonitorPage()->RegistryMonitorBox()->click();
        QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
        QCOMPARE(world_->prompter.boxes.size(), size_t(1));
        QVERIFY(world_->prompter.boxes[0].text.find("No network adapter was found") !=
                std::string::npos);
        // The box was ticked by default and clicked once, so 0 proves that the page was written in
        // spite of the message.
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), 0);
        QCOMPARE(world_->Text(pn::kSettings, pn::kAdapterName), std::string("(missing)"));
        QVERIFY(sheet->ApplyButton()->isEnabled());
    }

    void answerBox_data() {
        QTest::addColumn<int>("stored");  // -1: missing
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<int>("written");
        QTest::newRow("missing") << -1 << false << 0;
        QTest::newRow("0") << 0 << false << 0;
        QTest::newRow("1") << 1 << true << 1;
        // Any mode other than 0 ticks the box, but a box knows only two states, so a stored 2
        // comes back as 1 even when the user changes nothing.
        QTest::newRow("2") << 2 << true << 1;
    }
    void answerBox() {
        QFETCH(int, stored);
        QFETCH(bool, ticked);
        QFETCH(int, written);
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        if (stored >= 0) world_->Settings().WriteProfileInt(pn::kAdvanced, pn::kAnswerMode, stored);
        auto sheet = OpenSheet();
        QCOMPARE(sheet->MonitorPage()->NoAnswerBox()->isChecked(), ticked);
        // Called directly, because Apply is grey on a sheet where nothing was changed and a click
        // on it would do nothing.
        sheet->OnApply();
        QCOMPARE(world_->Int(pn::kAdvanced, pn::kAnswerMode), written);
        // The running monitor's settings follow at once.
        QCOMPARE(GetDetectionSettings(false).answerMode, written);
    }

    // "Also write events to" and the system-log box: shown as stored, saved
    // with the page (the file name without surrounding blanks).
    void eventOutputs() {
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        world_->Settings().WriteProfileString(pn::kSettings, pn::kEventFile, "/var/log/a.json");
        auto sheet = OpenSheet();
        CMonitorPage* page = sheet->MonitorPage();
        QCOMPARE(page->EventFileBox()->text(), QStringLiteral("/var/log/a.json"));
        QVERIFY(!page->EventSyslogBox()->isChecked());
        // Only the blanks at the ends go. The blank and the quotes inside belong to the file name
        // and must survive being stored and read back.
        page->EventFileBox()->setText(QStringLiteral("  events \"x\".json "));
        page->EventSyslogBox()->click();
        sheet->OnApply();
        // The default "?" keeps a missing value apart from an empty one.
        QCOMPARE(world_->Settings().GetProfileString(pn::kSettings, pn::kEventFile, "?"),
                 std::string("events \"x\".json"));
        QCOMPARE(world_->Int(pn::kSettings, pn::kEventSyslog), 1);
        // The capture process opens them when it starts: the page says so.
        QVERIFY(page->EventOutputsNote()->isVisible());
        QVERIFY(page->EventOutputsNote()->text().contains(QStringLiteral("next starts")));
        // A second sheet reads the store afresh, so it shows what was saved and not what the first
        // sheet still holds in its controls.
        auto again = OpenSheet();
        QVERIFY(again->MonitorPage()->EventSyslogBox()->isChecked());
    }

    // The report limit: 10 when missing (or negative), shown and stored, and
    // the running monitor's limit follows at once.
    void reportLimit() {
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        {
            auto sheet = OpenSheet();
            QCOMPARE(sheet->MonitorPage()->ReportLimitBox()->value(), 10);
            sheet->MonitorPage()->ReportLimitBox()->setValue(0);
            // 0 is a real choice with a text of its own, not the number 0 and not "unset".
            QCOMPARE(sheet->MonitorPage()->ReportLimitBox()->text(), QStringLiteral("No limit"));
            sheet->OnApply();
            QCOMPARE(world_->Int(pn::kSettings, pn::kReportLimit), 0);
            // The limit in use is checked besides the stored one, since a save has to reach both.
            QCOMPARE(ReportLimitPerSecond(), 0);
        }
        {
            // Reopened, "no limit" reads back as itself, not as the default.
            auto reopened = OpenSheet();
            QCOMPARE(reopened->MonitorPage()->ReportLimitBox()->value(), 0);
        }
        // Written straight to the store, because it stands for a damaged value. It must show as
        // the default 10, not as 0, which would lift the limit.
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kReportLimit, -5);
        auto sheet = OpenSheet();
        QCOMPARE(sheet->MonitorPage()->ReportLimitBox()->value(), 10);
        sheet->MonitorPage()->ReportLimitBox()->setValue(25);
        sheet->OnApply();
        QCOMPARE(ReportLimitPerSecond(), 25);
    }

    void cancelSavesNothing() {
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kLastActivePage, 0);
        auto sheet = OpenSheet();
        // One change on each page, so that a save of either page would be noticed.
        sheet->GeneralPage()->RunMinimizedBox()->click();
        sheet->SetCurrentPage(1);
        sheet->MonitorPage()->RegistryMonitorBox()->click();
        QTest::mouseClick(sheet->CancelButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Rejected));
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), -99);
        // The sheet was on page 1 when it was cancelled, but the page to open next time stays the
        // stored one.
        QCOMPARE(world_->Int(pn::kSettings, pn::kLastActivePage), 0);
        QVERIFY(RegistryMonitorEnabled);
        QVERIFY(!QFile::exists(QString::fromStdString(world_->autostart.Path())));
    }

    void modalRunAnswers_data() {
        QTest::addColumn<bool>("ok");
        // Run() returns the dialog code: 1 is Accepted, 0 is Rejected.
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << true << 1;
        QTest::newRow("Escape") << false << 0;
    }
    void modalRunAnswers() {
        QFETCH(bool, ok);
        QFETCH(int, result);
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        COptionsDlg sheet(world_->Services());
        // Run() does not return until the sheet is closed, so the click or key has to be queued
        // first. The timer fires once the event loop of Run() is going; with the sheet as context
        // it cannot fire after the sheet is gone.
        QTimer::singleShot(0, &sheet, [&sheet, ok] {
            if (ok) {
                QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(&sheet, Qt::Key_Escape);
            }
        });
        QCOMPARE(sheet.Run(), result);
        // After Escape the last page is still missing, the same rule as for Cancel.
        QCOMPARE(world_->Int(pn::kSettings, pn::kLastActivePage), ok ? 1 : -99);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the moc output has to be included below
// it for the test to link.
QTEST_MAIN(OptionsSheetTest)
#include "options_sheet_test.moc"
