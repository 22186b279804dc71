// Folder tabs: geometry, hit testing where tabs overlap, notification,
// where painting stops when the tabs do not fit, and outlines that stay
// visible on a dark theme.
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include "shell/CFolderTabCtrl.h"

using namespace vellox;

class FolderTabsTest : public QObject {
    Q_OBJECT

    static std::unique_ptr<CFolderTabCtrl> MakeTabs(int width) {
        auto tabs = std::make_unique<CFolderTabCtrl>(1006);
        tabs->LoadCaptions(QStringLiteral("  Network  \n  Registry  \n  Process  \n  Netstat  "));
        tabs->resize(width, tabs->height());
        return tabs;
    }

  private slots:
    void tabsOverlapByEightPixels() {
        auto tabs = MakeTabs(600);
        QCOMPARE(tabs->TabCount(), 4);
        QCOMPARE(tabs->Caption(1), QStringLiteral("  Registry  "));
        for (int i = 1; i < tabs->TabCount(); ++i) {
            const QRect previous = tabs->TabRect(i - 1);
            QCOMPARE(tabs->TabRect(i).x(), previous.x() + previous.width() - 8);
        }
        const QRect last = tabs->TabRect(3);
        QCOMPARE(tabs->DesiredWidth(), last.x() + last.width());
    }

    void hitTest_data() {
        QTest::addColumn<int>("dx");  // from the right end of tab 0
        QTest::addColumn<int>("y");   // negative: from the bottom
        QTest::addColumn<int>("expected");
        // Near the top both trapezoids cover the corner: the lower index wins.
        QTest::newRow("overlap near the top") << -4 << 1 << 0;
        QTest::newRow("overlap, other end") << -7 << 1 << 0;
        // Near the bottom tab 0 has narrowed, so only tab 1 is there.
        QTest::newRow("below the corner") << 1 << -2 << 1;
        QTest::newRow("inside tab 0") << -20 << -2 << 0;
        QTest::newRow("past the last tab") << 10000 << 1 << -1;
    }
    void hitTest() {
        QFETCH(int, dx);
        QFETCH(int, y);
        QFETCH(int, expected);
        auto tabs = MakeTabs(2000);
        QVERIFY(tabs->height() >= 10);
        if (y < 0) y += tabs->height();
        const QRect first = tabs->TabRect(0);
        const int x = dx == 10000 ? tabs->DesiredWidth() + 5 : first.x() + first.width() + dx;
        QCOMPARE(tabs->TabAt(QPoint(x, y)), expected);
        QCOMPARE(tabs->TabAt(QPoint(-1, 1)), -1);
    }

    void clickNotifiesOnlyForAnotherTab() {
        auto tabs = MakeTabs(600);
        tabs->show();
        QSignalSpy spy(tabs.get(), &CFolderTabCtrl::Notify);
        QTest::mouseClick(tabs.get(), Qt::LeftButton, {}, tabs->TabRect(0).center());
        QCOMPARE(spy.count(), 0);
        QTest::mouseClick(tabs.get(), Qt::LeftButton, {}, tabs->TabRect(2).center());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1006);
        QCOMPARE(spy.at(0).at(1).toInt(), 1);
        QCOMPARE(spy.at(0).at(2).toInt(), 2);
        QCOMPARE(tabs->SelectedTab(), 2);
        QCOMPARE(tabs->SelectTab(7), -1);
        QCOMPARE(tabs->SelectedTab(), 2);
    }

    void paintingStopsPastTheRightEdge() {
        auto tabs = MakeTabs(600);
        // Everything fits: all unselected tabs, then the selected one on top.
        CFolderTabCtrl::PaintPlan plan = tabs->PlanPaint();
        QCOMPARE(plan.unselected, (std::vector<int>{1, 2, 3}));
        QVERIFY(plan.selectedDrawn);

        // The control ends inside tab 1: drawing stops after it.
        const QRect second = tabs->TabRect(1);
        tabs->resize(second.x() + second.width() / 2, tabs->height());
        plan = tabs->PlanPaint();
        QCOMPARE(plan.unselected, (std::vector<int>{1}));
        QVERIFY(plan.selectedDrawn);

        // The selected tab lies beyond the edge: it is not drawn (the whole
        // top edge is drawn instead).
        tabs->SelectTab(3);
        plan = tabs->PlanPaint();
        QCOMPARE(plan.unselected, (std::vector<int>{0, 1}));
        QVERIFY(!plan.selectedDrawn);
        tabs->show();
        QVERIFY(!tabs->grab().isNull());  // the paint runs on the plan without trouble
    }

    // The top edge beside the tabs and an unselected tab's bottom edge stand
    // out from the tab face on a light and on a dark theme; on the light one
    // the edge is black.
    void outlinesFollowThePalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void outlinesFollowThePalette() {
        QFETCH(bool, dark);
        auto tabs = MakeTabs(600);
        QPalette colours = tabs->palette();
        if (dark) {
            for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
                colours.setColor(role, QColor(53, 53, 53));
            colours.setColor(QPalette::Base, QColor(42, 42, 42));
            colours.setColor(QPalette::Dark, QColor(35, 35, 35));
            for (QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                colours.setColor(role, Qt::white);
        } else {
            colours.setColor(QPalette::Window, QColor(239, 239, 239));
            colours.setColor(QPalette::Button, QColor(239, 239, 239));
            colours.setColor(QPalette::Dark, QColor(160, 160, 160));
        }
        tabs->setPalette(colours);
        const QImage image = tabs->grab().toImage();
        const int face = colours.color(QPalette::Button).lightness();
        const QColor topEdge = image.pixelColor(tabs->DesiredWidth() + 10, 0);
        const QColor bottomEdge =
            image.pixelColor(tabs->TabRect(2).center().x(), tabs->height() - 1);
        QVERIFY2(std::abs(topEdge.lightness() - face) > 100, qPrintable(topEdge.name()));
        QVERIFY2(std::abs(bottomEdge.lightness() - face) > 40, qPrintable(bottomEdge.name()));
        if (!dark) QCOMPARE(topEdge, QColor(Qt::black));
    }
};

QTEST_MAIN(FolderTabsTest)
#include "folder_tabs_test.moc"
