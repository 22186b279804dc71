// One copy per user: a second start reaches the first and asks it forward;
// a socket left behind by a crashed copy does not stop a new first copy.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>

#include "shell/SingleInstance.h"

using namespace vellox;

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QString name_;

  private slots:
    void init() {
        name_ = QStringLiteral("vellox-test-%1-%2").arg(getpid()).arg(QTest::currentTestFunction());
    }

    void secondCopyAsksTheFirst() {
        SingleInstance first(name_);
        QVERIFY(!first.AskRunningCopy());  // nobody there yet
        QVERIFY(first.Listen());
        QSignalSpy spy(&first, &SingleInstance::ActivateRequested);
        SingleInstance second(name_);
        QVERIFY(second.AskRunningCopy());
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
    }

    void staleSocketIsTakenOver() {
        // A socket file that nobody listens on, as a crashed copy leaves it.
        QFile stale(QDir(QDir::tempPath()).filePath(name_));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QLocalServer probe;
        QVERIFY(!probe.listen(name_));  // the leftover is in the way
        SingleInstance fresh(name_);
        QVERIFY(!fresh.AskRunningCopy());
        QVERIFY(fresh.Listen());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
