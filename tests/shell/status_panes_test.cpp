// The status bar's panes as texts: the frame count with the frames the
// capture dropped beside it once there are any.
#include <QTest>

#include "shell/StatusPanes.h"

class StatusPanesTest : public QObject {
    Q_OBJECT

  private slots:
    void DropsFollowTheCountOnlyOnceThereAreAny() {
        std::atomic<std::uint32_t> packets{1234};
        QCOMPARE(QString::fromStdString(vellox::PacketsText(packets) + vellox::DroppedText(0)),
                 QString("       1234"));
        QCOMPARE(QString::fromStdString(vellox::DroppedText(17)), QString(" (17 dropped)"));
        QCOMPARE(QString::fromStdString(vellox::DroppedText(5000000000ull)),
                 QString(" (5000000000 dropped)"));
    }
};

QTEST_MAIN(StatusPanesTest)
#include "status_panes_test.moc"
