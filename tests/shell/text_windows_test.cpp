// The log file in a window of ours: read as the program reads its own
// files, a large one shown from the first whole line of its end.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "shell/TextWindows.h"

using namespace vellox;

// All tests share one temporary folder, so each file has its own name in it. ReadLogFileText is
// checked first with small limits of the test's choosing, then LogFileWindow with its built-in
// one.
class TextWindowsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // The file is flushed and closed when `file` goes out of scope, so a reader of the
        // returned path finds all the bytes.
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        return path;
    }

  private slots:
    void aSmallFileIsShownWhole() {
        const LogFileText log = ReadLogFileText(Write("small.log", "one\ntwo\n"), 64);
        QVERIFY(log.read);
        QCOMPARE(log.text, QStringLiteral("one\ntwo\n"));
        QCOMPARE(log.size, 8);
        QCOMPARE(log.shown, 8);
    }

    void aLargeFileShowsItsEndFromAWholeLine() {
        // 31 bytes; the last 12 begin inside "line-2".
        const QString path = Write("large.log", "line-0\nline-1\nline-2\nline-3\nl4\n");
        // The last 12 bytes start at offset 19, on the "2" of "line-2". That rest and its newline,
        // 2 bytes, are dropped, which leaves 10 shown.
        const LogFileText log = ReadLogFileText(path, 12);
        QVERIFY(log.read);
        QCOMPARE(log.text, QStringLiteral("line-3\nl4\n"));
        QCOMPARE(log.size, 31);
        QCOMPARE(log.shown, 10);

        LogFileWindow window;
        QString problem;
        QVERIFY(window.ShowFile(path, &problem));
        QVERIFY(window.Note().contains(path));
        QVERIFY(!window.Note().contains("only its last"));

        // Past the window's limit the note says so, and the end is what shows.
        QByteArray many;
        // Grows just past the limit plus 100 bytes. Numbering starts at 0, so the last record's
        // number is the count of newlines less one.
        for (int i = 0; many.size() <= kShownLogTail + 100; ++i)
            many += "record " + QByteArray::number(i) + "\n";
        const QString big = Write("big.log", many);
        QVERIFY(window.ShowFile(big, &problem));
        QVERIFY2(window.Note().contains("only its last"), qPrintable(window.Note()));
        QVERIFY(window.Text().endsWith("record " + QString::number(many.count('\n') - 1) + "\n"));
        // A cut in the middle of a record would leave a fragment at the start; this shows the
        // window also begins on a whole line.
        QVERIFY(window.Text().startsWith("record "));
        QVERIFY(window.Text().size() <= kShownLogTail);
    }

    void whatIsNoOwnRegularFileIsRefused() {
        const QString target = Write("target.log", "x\n");
        const QString link = dir_.filePath("link.log");
        QVERIFY(QFile::link(target, link));
        const QString fifo = dir_.filePath("fifo.log");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        struct {
            QString path;
            QString problem;
        } cases[] = {
            {link, "it is a symbolic link"},
            {fifo, "it is not a regular file"},  // and no wait for a writer
            {dir_.path(), "it is not a regular file"},
            {dir_.filePath("missing.log"), "No such file or directory"},
        };
        for (const auto& c : cases) {
            // Each refusal has to give its own reason, not just a failed read.
            const LogFileText log = ReadLogFileText(c.path);
            QVERIFY2(!log.read, qPrintable(c.path));
            QCOMPARE(log.problem, c.problem);
        }
        LogFileWindow window;
        QString problem;
        // The link's target is a readable file, so it is the link itself that is refused. The
        // reason comes back through `problem`, and the window stays closed.
        QVERIFY(!window.ShowFile(link, &problem));
        QCOMPARE(problem, QStringLiteral("it is a symbolic link"));
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TextWindowsTest)
#include "text_windows_test.moc"
