// Opening with the desktop's handler through a stand-in xdg-open on PATH:
// its exit status and what it prints decide, the window is not held while it
// runs, and the About link says "Can't open link" when no handler exists.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "GuiFakes.h"
#include "shell/CAboutDlg.h"
#include "shell/CHyperLink.h"
#include "shell/DesktopOpen.h"

using namespace vellox;

// Drives the desktop opener against a shell script named xdg-open, which sits in a temporary
// directory at the front of PATH. A test first writes the script with Opener, then starts an open
// and runs the event loop through ServeUntil until the callback has stored a code or the link has
// reacted. The script appends its first argument to a file beside it, and Arguments reads that
// file back. PATH belongs to the whole process, so it is changed once before the tests and
// restored after them.
class DesktopOpenTest : public QObject {
    Q_OBJECT

    QTemporaryDir bin_;
    QByteArray path_;

    // Puts an xdg-open that records its argument and runs `body`.
    void Opener(const QString& body) {
        QFile script(bin_.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + bin_.filePath("arguments") +
                      "'\n" + body + "\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A record left by an earlier row would otherwise show up in front of the new one, since
        // the script appends.
        QFile::remove(bin_.filePath("arguments"));
    }
    // Returns an empty string while the script has not run, because the file does not exist then.
    QString Arguments() {
        QFile file(bin_.filePath("arguments"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

  private slots:
    void initTestCase() {
        path_ = qgetenv("PATH");
        // The system directories stay on PATH because the script itself needs sleep.
        qputenv("PATH", (bin_.path() + ":/usr/bin:/bin").toUtf8());
    }
    void cleanupTestCase() { qputenv("PATH", path_); }

    void theOpenersVerdict_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("handler found") << "exit 0" << kOpenSucceeded;
        QTest::newRow("no method, exit 3")
            << "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3"
            << kOpenNoAssociation;
        // The printed text outweighs the exit status: 0 alone would count as success.
        QTest::newRow("no method, exit 0") << "echo 'no method available'; exit 0"
                                           << kOpenNoAssociation;
        QTest::newRow("action failed") << "exit 4" << kOpenNoAssociation;
        QTest::newRow("file missing") << "exit 2" << kOpenFileNotFound;
        // The shell kills itself, so there is no exit status to map; that still has to end in a
        // code.
        QTest::newRow("killed") << "kill -9 $$" << kOpenNoAssociation;
    }
    void theOpenersVerdict() {
        QFETCH(QString, body);
        QFETCH(int, code);
        // The handler takes a moment: the call returns before the verdict.
        Opener("sleep 0.2; " + body);
        int result = -1;
        OpenWithDefaultHandler(QStringLiteral("/tmp/some file.log"),
                               [&result](int got) { result = got; });
        // Still -1 because the script is sleeping; a call that waited for it would have stored a
        // code by now.
        QCOMPARE(result, -1);
        QVERIFY(test::ServeUntil([&] { return result != -1; }));
        QCOMPARE(result, code);
        QCOMPARE(Arguments(), QStringLiteral("/tmp/some file.log\n"));
    }

    void anAddressGoesAsItsUrl() {
        Opener("exit 0");
        int result = -1;
        OpenWithDefaultHandler(QStringLiteral("http://host.example/a b"),
                               [&result](int got) { result = got; });
        QVERIFY(test::ServeUntil([&] { return result != -1; }));
        // The blank is escaped in a URL, whereas the plain path in theOpenersVerdict keeps its
        // own.
        QCOMPARE(Arguments(), QStringLiteral("http://host.example/a%20b\n"));
    }

    void theAboutLinkSaysItCannotOpen() {
        test::FakePrompter prompter;
        CAboutDlg about(&prompter);
        auto* link = about.findChild<CHyperLink*>(QStringLiteral("link1021"));
        QVERIFY(link != nullptr);
        Opener("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
        link->OpenTarget();
        QVERIFY(test::ServeUntil([&] { return !prompter.boxes.empty(); }));
        QCOMPARE(prompter.boxes[0].text,
                 std::string("Can't open link:\n\nThere is no application associated\nwith the "
                             "given filename extension."));
        QVERIFY(!link->Visited());
        Opener("exit 0");
        link->OpenTarget();
        QVERIFY(test::ServeUntil([&] { return link->Visited(); }));
        // Still the one box from the failed attempt: success shows no message.
        QCOMPARE(prompter.boxes.size(), 1u);
    }
};

QTEST_MAIN(DesktopOpenTest)
#include "desktop_open_test.moc"
