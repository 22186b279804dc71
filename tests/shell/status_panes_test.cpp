// The status bar's panes as texts: the frame count with the frames the
// capture dropped and the reports it lost beside it once there are any.
#include <QTest>

#include "shell/StatusPanes.h"

class StatusPanesTest : public QObject {
    Q_OBJECT

  private slots:
    void LossesFollowTheCountOnlyOnceThereAreAny() {
        std::atomic<std::uint32_t> packets{1234};
        QCOMPARE(QString::fromStdString(vellox::PacketsText(packets) + vellox::LossText(0, 0)),
                 QString("       1234"));
        const struct {
            std::uint64_t dropped, reportsLost;
            const char* text;
        } cases[] = {
            {17, 0, " (17 dropped)"},
            {5000000000ull, 0, " (5000000000 dropped)"},
            {0, 1, " (1 report lost)"},
            {0, 3, " (3 reports lost)"},
            {17, 5000000000ull, " (17 dropped, 5000000000 reports lost)"},
        };
        for (const auto& c : cases) {
            QCOMPARE(QString::fromStdString(vellox::LossText(c.dropped, c.reportsLost)),
                     QString(c.text));
        }
    }
};

QTEST_MAIN(StatusPanesTest)
#include "status_panes_test.moc"
