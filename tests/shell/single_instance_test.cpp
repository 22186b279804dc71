// One copy per user: a second start reaches the first and asks it forward;
// a socket left behind by a crashed copy, or one that another user put
// where ours belongs, does not stop a new first copy.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "shell/SingleInstance.h"

using namespace vellox;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// A listener at `path` in a child process: bound as this user or as the
// other one, then serving as the other one; it accepts and reads forever.
pid_t ListenAsOtherUser(const QByteArray& path, bool bindAsOther) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (bindAsOther && setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) _exit(1);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
    chmod(path.constData(), 0777);
    if (!bindAsOther && setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) _exit(1);
    if (listen(listener, 8) != 0) _exit(1);
    for (;;) {
        const int peer = accept(listener, nullptr, nullptr);
        char buffer[64];
        while (peer >= 0 && read(peer, buffer, sizeof buffer) > 0) {
        }
        if (peer >= 0) close(peer);
    }
}

// Connects to `path` as the other user and asks for the window, as a second
// copy would; ends with 0 when it got through and wrote, 1 otherwise.
pid_t AskAsOtherUser(const QByteArray& path) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) _exit(1);
    const int peer = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
    if (write(peer, "activate\n", 9) != 9) _exit(1);
    char buffer[64];
    while (read(peer, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
}

bool WaitForFile(const QString& path) {
    for (int step = 0; step < 200 && !QFile::exists(path); ++step) QTest::qWait(10);
    return QFile::exists(path);
}

}  // namespace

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

    // Another user's listener on our socket path, whether its file is theirs
    // or ours, is not a running copy: the program starts and takes the path.
    void anotherUsersListenerIsNoRunningCopy_data() {
        QTest::addColumn<bool>("fileOfOtherUser");
        QTest::newRow("file and process of another user") << true;
        QTest::newRow("our file, process of another user") << false;
    }
    void anotherUsersListenerIsNoRunningCopy() {
        if (getuid() != 0) QSKIP("needs root to run a listener as another user");
        QFETCH(bool, fileOfOtherUser);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
        const QString path = folder.filePath(QStringLiteral("vellox"));
        const pid_t child = ListenAsOtherUser(QFile::encodeName(path), fileOfOtherUser);
        QVERIFY(child > 0);
        const bool there = WaitForFile(path);
        QTest::qWait(50);  // the child's listen() follows its bind()
        SingleInstance starting(path);
        const bool askedIt = there && starting.AskRunningCopy();
        const bool listens = starting.Listen();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        QVERIFY(there);
        QVERIFY(!askedIt);
        QVERIFY(listens);
        // And our own copy on that path is found again.
        QSignalSpy spy(&starting, &SingleInstance::ActivateRequested);
        SingleInstance second(path);
        QVERIFY(second.AskRunningCopy());
        QVERIFY(spy.wait(5000));
    }

    // A connection from another user is dropped unheard, even where the
    // socket file lets everyone in; our own next copy is still heard.
    void anotherUsersConnectionAsksNothing() {
        if (getuid() != 0) QSKIP("needs root to connect as another user");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
        const QString path = folder.filePath(QStringLiteral("vellox"));
        SingleInstance first(path);
        QVERIFY(first.Listen());
        QVERIFY(chmod(QFile::encodeName(path).constData(), 0777) == 0);
        QSignalSpy spy(&first, &SingleInstance::ActivateRequested);
        const pid_t child = AskAsOtherUser(QFile::encodeName(path));
        QVERIFY(child > 0);
        int status = -1;
        for (int step = 0; step < 500 && waitpid(child, &status, WNOHANG) == 0; ++step) {
            QTest::qWait(10);
        }
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);  // it got through and asked
        QTest::qWait(100);
        QCOMPARE(spy.count(), 0);
        SingleInstance second(path);
        QVERIFY(second.AskRunningCopy());
        QVERIFY(spy.wait(5000));
    }

    void defaultSocketIsInThePrivateRuntimeFolder() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(SingleInstance::DefaultName(), runtime.filePath(QStringLiteral("vellox")));
        // Unset: a 0700 folder of this user in /tmp, closed again if it was opened.
        qunsetenv("XDG_RUNTIME_DIR");
        const QByteArray fallback =
            QFile::encodeName(QStringLiteral("/tmp/vellox-%1").arg(getuid()));
        if (mkdir(fallback.constData(), 0700) == 0 || errno == EEXIST)
            chmod(fallback.constData(), 0777);
        const QString name = SingleInstance::DefaultName();
        const QString folder = QFileInfo(name).absolutePath();
        QCOMPARE(folder, QStringLiteral("/tmp/vellox-%1").arg(getuid()));
        struct stat info {};
        QCOMPARE(lstat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, getuid());
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
