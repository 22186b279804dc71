// The log window's line limit: the oldest whole records go, one line of
// its own says how many, and the mail report's first unsent line follows.
#include <QSignalSpy>
#include <QTest>

#include "mail/MailReport.h"
#include "pages/LogLineModel.h"

using namespace vellox;

namespace {

const QString kSeparator(73, '-');

QStringList Record(int port) {
    return {kSeparator, QStringLiteral("Type of attack: TCP port scanning"),
            QStringLiteral("Time: Mon Jul 05 11:03:35 1999 [GMT +00:00]"),
            QStringLiteral("Hacker IP: 10.0.0.7 ()"), QStringLiteral("Ports: %1->139").arg(port)};
}

QStringList Rows(const LogLineModel& model) {
    QStringList rows;
    for (int i = 0; i < model.Count(); ++i) rows << model.Line(i);
    return rows;
}

std::vector<std::string> StdLines(const LogLineModel& model) {
    std::vector<std::string> lines;
    for (int i = 0; i < model.Count(); ++i) lines.push_back(model.Line(i).toStdString());
    return lines;
}

}  // namespace

class LogWindowLimitTest : public QObject {
    Q_OBJECT

  private slots:
    // Limit 12: each append that passes it drops the oldest records whole
    // (a cut inside one moves to its end; a lone line goes by itself).
    void oldestWholeRecordsGoWithOneLineSayingSo() {
        LogLineModel model;
        model.SetLimit(12);
        std::vector<LogDrop> drops;
        model.SetDropHook([&drops](const LogDrop& drop) {
            drops.push_back(drop);
            return std::size_t{0};
        });
        model.Append(Record(1) + Record(2));
        QCOMPARE(model.Count(), 10);
        QVERIFY(drops.empty());

        model.Append(Record(3));  // 15 rows: 4 must go, the cut moves to record 1's end
        QCOMPARE(Rows(model),
                 QStringList{"Dropped the oldest 5 lines (1 report) to keep this window at 12 "
                             "lines; vellox.log has every report."} +
                     Record(2) + Record(3));
        QCOMPARE(drops.back().from, 0u);
        QCOMPARE(drops.back().count, 5u);
        QCOMPARE(drops.back().added, 1u);
        QCOMPARE(drops.back().recordStarts, std::vector<std::size_t>{0});

        model.Append({QStringLiteral("Monitoring restarts on eth1")});
        model.Append(Record(4));  // 17 rows: exactly record 2 goes
        QCOMPARE(Rows(model).mid(1), Record(3) + QStringList{"Monitoring restarts on eth1"} +
                                         Record(4));
        QCOMPARE(drops.back().from, 1u);
        QCOMPARE(drops.back().added, 0u);

        // Three lone lines: record 3 goes whole, the lone line after it stays.
        model.Append({"a", "b", "c"});
        const QStringList expected =
            QStringList{"Dropped the oldest 15 lines (3 reports) to keep this window at 12 "
                        "lines; vellox.log has every report.",
                        "Monitoring restarts on eth1"} +
            Record(4) + QStringList{"a", "b", "c"};
        QCOMPARE(Rows(model), expected);

        // A flood of lone lines goes line by line, never past the limit.
        QStringList lone;
        for (int i = 0; i < 40; ++i) lone << QStringLiteral("line %1").arg(i);
        model.Append(lone);
        QCOMPARE(model.Count(), 12);
        QCOMPARE(model.Line(11), QStringLiteral("line 39"));

        model.Clear();
        model.Append(Record(5));
        QCOMPARE(Rows(model), Record(5));
    }

    // The view hears of every removed and changed row (or it would show
    // lines that are gone).
    void viewIsToldOfTheDrop() {
        LogLineModel model;
        model.SetLimit(10);
        model.Append(Record(1) + Record(2));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.Append(Record(3));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(removed.at(0).at(2).toInt(), 9);  // both older records to make room
        QCOMPARE(inserted.size(), 2);              // the new lines, then the drop's line
        model.Append(Record(4));
        QCOMPARE(changed.size(), 1);  // the drop's line counts on
        QCOMPARE(model.rowCount(), 6);
    }

    // Dropped records that were not mailed yet are told, and the next mail
    // report starts at the first unsent record still in the window.
    void mailReportFollowsTheDrop() {
        MailReportState state;
        LogLineModel model;
        model.SetLimit(12);
        model.SetDropHook([&state](const LogDrop& drop) {
            return state.OnLogLinesDropped(drop.from, drop.count, drop.added, drop.recordStarts);
        });
        model.Append(Record(1) + Record(2));
        state.firstUnsentLine = 5;  // record 1 was mailed
        model.Append(Record(3) + Record(4));
        // Records 1 and 2 had to go, 2 unsent; the report starts at record 3.
        QCOMPARE(model.Line(0), QStringLiteral("Dropped the oldest 10 lines (2 reports) to keep "
                                               "this window at 12 lines; vellox.log has every "
                                               "report, 1 of them not mailed yet."));
        const MailReport report = ComposeMailReport(StdLines(model), state);
        QCOMPARE(report.start, 1u);
        QCOMPARE(report.lines.size(), 10u);
        QCOMPARE(report.lines.at(4), std::string("Ports: 3->139"));
    }
};

QTEST_MAIN(LogWindowLimitTest)
#include "log_window_limit_test.moc"
