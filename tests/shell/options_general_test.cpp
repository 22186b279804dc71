// The General page's warning kind, the log window's lines and the Netstat
// page's refresh: shown as stored, written only when changed, and a count
// of lines that cannot be kept refused before either page is saved.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "options_fakes.h"
#include "shell/CGeneralPage.h"
#include "shell/CMonitorPage.h"
#include "shell/OptionsRules.h"

using namespace vellox;
namespace pn = vellox::profile;

class OptionsGeneralTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OptionsWorld> world_;

    std::unique_ptr<COptionsDlg> OpenOnGeneral() {
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kLastActivePage, kGeneralPageIndex);
        return world_->OpenSheet();
    }

  private slots:
    void init() {
        world_ = std::make_unique<test::OptionsWorld>();
        world_->UseAdapter("eth0", "e1000");
    }
    void cleanup() { world_.reset(); }

    void linesTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");  // -1: refused
        QTest::newRow("least") << "1000" << 1000;
        QTest::newRow("one below") << "999" << -1;
        QTest::newRow("grouped") << "100,000" << 100000;
        QTest::newRow("most, grouped") << "10,000,000" << 10000000;
        QTest::newRow("one above") << "10000001" << -1;
        QTest::newRow("blank groups") << "250 000" << 250000;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "lots" << -1;
        QTest::newRow("negative") << "-5000" << -1;
        QTest::newRow("exponent") << "1e6" << -1;
        QTest::newRow("two commas") << "1,,000" << -1;
        QTest::newRow("trailing comma") << "1000," << -1;
        QTest::newRow("beyond an int") << "99999999999" << -1;
    }
    void linesTyped() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QCOMPARE(ParseLogWindowLines(text.toStdString()), lines);
    }

    // The box shows what the log window keeps: the stored count, or the
    // default for a count it cannot take. OK untouched writes nothing.
    void linesShown_data() {
        QTest::addColumn<int>("stored");  // -1: missing
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << -1 << "100,000";
        QTest::newRow("stored") << 5000 << "5,000";
        QTest::newRow("too few") << 20 << "100,000";
    }
    void linesShown() {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        if (stored >= 0)
            world_->Settings().WriteProfileInt(pn::kSettings, pn::kLogWindowLines, stored);
        auto sheet = OpenOnGeneral();
        QCOMPARE(sheet->GeneralPage()->LogWindowLinesBox()->text(), shown);
        // The log window takes its count at the start: the page says so beside it.
        QVERIFY(sheet->GeneralPage()->LogWindowLinesNote()->isVisible());
        QVERIFY(sheet->GeneralPage()->LogWindowLinesNote()->text().contains("next start"));
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        QCOMPARE(world_->Int(pn::kSettings, pn::kLogWindowLines), stored < 0 ? -99 : stored);
    }

    // A count that cannot be kept is refused before anything is saved, with
    // the General page in front and the field to correct focused.
    void badLinesStopEveryPage() {
        auto sheet = OpenOnGeneral();
        CGeneralPage* general = sheet->GeneralPage();
        general->RunMinimizedBox()->click();
        general->LogWindowLinesBox()->setText(QStringLiteral("500"));
        sheet->SetCurrentPage(kMonitorPageIndex);
        sheet->MonitorPage()->RegistryMonitorBox()->click();
        QVERIFY(sheet->ApplyButton()->isEnabled());

        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QVERIFY(sheet->isVisible());
        QCOMPARE(world_->prompter.boxes.size(), size_t(1));
        QVERIFY2(world_->prompter.boxes[0].text.find("(\"500\")") != std::string::npos,
                 world_->prompter.boxes[0].text.c_str());
        QCOMPARE(sheet->CurrentPage(), kGeneralPageIndex);
        QCOMPARE(sheet->focusWidget(), general->LogWindowLinesBox());
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), -99);
        QCOMPARE(world_->Int(pn::kSettings, pn::kLogWindowLines), -99);

        general->LogWindowLinesBox()->setText(QStringLiteral(" 250,000 "));
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        QCOMPARE(world_->Int(pn::kSettings, pn::kLogWindowLines), 250000);
        QCOMPARE(world_->Int(pn::kSettings, pn::kRunMinimized), 1);
        QCOMPARE(world_->Int(pn::kSettings, pn::kEnabledRegmon), 0);
    }

    // The notification box (ticked: "WarningStyle" 0) and the Netstat
    // refresh (ticked: "NetstatAutoRefresh" 1): shown as stored, and a click
    // writes the other value.
    void switches_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("stored");  // -1: missing
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<int>("afterClick");
        QTest::newRow("notification, missing") << "WarningStyle" << -1 << true << 1;
        QTest::newRow("notification, 0") << "WarningStyle" << 0 << true << 1;
        QTest::newRow("box") << "WarningStyle" << 1 << false << 0;
        QTest::newRow("refresh, missing") << "NetstatAutoRefresh" << -1 << false << 1;
        QTest::newRow("refresh on") << "NetstatAutoRefresh" << 1 << true << 0;
    }
    void switches() {
        QFETCH(QString, entry);
        QFETCH(int, stored);
        QFETCH(bool, ticked);
        QFETCH(int, afterClick);
        const std::string name = entry.toStdString();
        if (stored >= 0) world_->Settings().WriteProfileInt(pn::kSettings, name, stored);
        auto sheet = OpenOnGeneral();
        CGeneralPage* page = sheet->GeneralPage();
        QCheckBox* box =
            name == pn::kWarningStyle ? page->NotificationBox() : page->NetstatRefreshBox();
        QCOMPARE(box->isChecked(), ticked);
        box->click();
        QVERIFY(sheet->ApplyButton()->isEnabled());
        QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
        QVERIFY(!sheet->ApplyButton()->isEnabled());
        QCOMPARE(world_->Int(pn::kSettings, name.c_str()), afterClick);
        // Clicked back, the stored value follows; the other switch was never written.
        box->click();
        sheet->OnApply();
        QCOMPARE(world_->Int(pn::kSettings, name.c_str()), 1 - afterClick);
        const char* other = name == pn::kWarningStyle ? pn::kNetstatAutoRefresh : pn::kWarningStyle;
        QCOMPARE(world_->Int(pn::kSettings, other), -99);
    }
};

QTEST_MAIN(OptionsGeneralTest)
#include "options_general_test.moc"
