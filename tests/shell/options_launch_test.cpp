// Where the Options sheet opens: at the first start, before the main window
// and without an owner, and from the main window's Options command.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "options_fakes.h"
#include "pages/Commands.h"
#include "shell/CMonitorPage.h"
#include "shell/CWndListDlg.h"
#include "shell/OptionsLaunch.h"

using namespace vellox;
namespace pn = vellox::profile;

namespace {

// Acts on the Options sheet once its modal loop shows it; a sheet that is
// still open after the action or never found is cancelled, so no run hangs.
void WhenSheetShown(std::function<void(COptionsDlg&)> action, bool* found) {
    // The helper returns before the sheet exists, so the timer lives on the heap and the callback
    // frees it.
    auto* timer = new QTimer;
    // Each copy of the callback shares this counter; an int captured by value would be read-only
    // inside the lambda.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, action, found] {
        auto* sheet = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
        // Ticks 1 to 399 without a sheet return early, which at 5 ms each is about two seconds.
        // The 400th falls through with a null sheet and gives up.
        if (sheet == nullptr && ++*tries < 400) return;
        // Stopped before the action runs, because a click in it may process events and another
        // tick would start the action again. Deletion is deferred, since this lambda belongs to
        // the timer that is firing.
        timer->stop();
        timer->deleteLater();
        if (sheet == nullptr) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // Covers a sheet that is open without being the active modal widget. `found` stays
                // false here, so the caller's check fails instead of the run blocking.
                if (auto* open = qobject_cast<COptionsDlg*>(widget)) open->reject();
            }
            return;
        }
        *found = true;
        action(*sheet);
        if (sheet->isVisible()) sheet->reject();
    });
    timer->start(5);
}

}  // namespace

class OptionsLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OptionsWorld> world_;

  private slots:
    void init() {
        world_ = std::make_unique<test::OptionsWorld>();
        // Two adapters are on offer but none is stored as chosen, the state in which the first
        // start has to ask.
        world_->adapters.table = {{"eth0", "e1000"}, {"wlan0", "iwlwifi"}};
    }
    void cleanup() { world_.reset(); }

    void firstStart_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("way");  // what the user does in the sheet
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("adapter");  // "-": no value returned
        QTest::newRow("adapter stored") << "eth0"
                                        << "" << false << "-";
        QTest::newRow("chosen, OK") << ""
                                    << "choose wlan0, OK" << true << "wlan0";
        QTest::newRow("Cancel") << ""
                                << "Cancel" << true << "";
        // Apply does not count as an answer: leaving with Cancel afterwards still returns an empty
        // string, and the box about monitoring appears too.
        QTest::newRow("applied, then Cancel") << ""
                                              << "choose wlan0, Apply, Cancel" << true << "";
    }
    void firstStart() {
        QFETCH(QString, stored);
        QFETCH(QString, way);
        QFETCH(bool, opens);
        QFETCH(QString, adapter);
        if (!stored.isEmpty()) {
            world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName,
                                                  stored.toStdString());
        }
        bool found = false;
        // Both start at values the checks below reject, so an action that did not run cannot pass
        // for a correct sheet.
        int page = -1;
        bool owned = true;
        QString note;
        if (opens) {
            // Has to be armed before RunFirstStartOptions, which does not return until the sheet
            // is closed.
            WhenSheetShown(
                [&](COptionsDlg& sheet) {
                    page = sheet.CurrentPage();
                    owned = sheet.parentWidget() != nullptr;
                    note = sheet.NoteText();
                    if (way.startsWith("choose")) {
                        QComboBox* box = sheet.MonitorPage()->AdapterBox();
                        box->setCurrentIndex(box->findText("wlan0: iwlwifi"));
                    }
                    // The steps run in the order of these tests: "choose wlan0, Apply, Cancel"
                    // matches the prefix, the middle and the end, and so picks, applies and
                    // cancels.
                    if (way.contains("Apply"))
                        QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
                    if (way.endsWith("OK")) QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
                    if (way.endsWith("Cancel"))
                        QTest::mouseClick(sheet.CancelButton(), Qt::LeftButton);
                },
                &found);
        }
        const std::optional<std::string> result = RunFirstStartOptions(world_->Services());
        // No value means the sheet was not needed, while an empty string means it was shown and
        // left without a choice. The table writes "-" for the first to keep them apart.
        if (adapter == "-") {
            QVERIFY(!result.has_value());
        } else {
            QVERIFY(found);
            QCOMPARE(page, 1);
            QVERIFY(!owned);
            QVERIFY(result.has_value());
            QCOMPARE(QString::fromStdString(*result), adapter);
            // One sentence says what to choose and why.
            QCOMPARE(note, QStringLiteral("Choose the network adapter that connects this computer "
                                          "to the network: Vellox watches it for attacks."));
        }
        // Cancelled, a box says that monitoring is off until an adapter is chosen.
        const bool cancelled = way.endsWith("Cancel");
        QCOMPARE(world_->prompter.boxes.size(), cancelled ? 1u : 0u);
        if (cancelled) {
            QCOMPARE(world_->prompter.boxes[0].text,
                     std::string("No adapter was chosen, so network monitoring is off.\nEverything "
                                 "else works; choose an adapter in File > Options to start "
                                 "monitoring."));
        }
    }

    void optionsCommandOpensTheSheetOverTheWindow() {
        // Declared before the window so that it outlives it: the window's tray backend holds a
        // pointer to this record.
        test::TrayRecord tray;
        CWndListDlg window(world_->Settings(), world_->prompter, MonitorBinding{},
                           std::make_unique<test::FakeTrayBackend>(&tray));
        QVERIFY(window.Create());
        const OptionsServices services = world_->Services();
        InstallOptionsCommand(window, services);

        bool found = false;
        bool owned = false;
        bool commandDisabled = false;
        WhenSheetShown(
            [&](COptionsDlg& sheet) {
                owned = sheet.parentWidget() == &window;
                // Sampled while the sheet is open, since the command is enabled again by the time
                // OnCommand returns.
                commandDisabled = !window.IsCommandEnabled(kCmdOptions);
                QTest::mouseClick(sheet.CancelButton(), Qt::LeftButton);
            },
            &found);
        // Blocks until the action has cancelled the sheet, so the results can be checked straight
        // after it.
        window.OnCommand(kCmdOptions);
        QVERIFY(found);
        QVERIFY(owned);
        QVERIFY(commandDisabled);
        QVERIFY(window.IsCommandEnabled(kCmdOptions));
    }
};

QTEST_MAIN(OptionsLaunchTest)
#include "options_launch_test.moc"
