// The session bus address the program leaves for Qt and GDBus: a bus that
// is there is used, and without one nothing may auto-launch a daemon.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <QFile>
#include <cstdlib>
#include <cstring>

#include "shell/SessionBus.h"

using namespace vellox;

namespace {

// A listening Unix socket at `path`, as a running bus has it.
int Listen(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, because the memcpy below brings no terminator: the zero bytes after the name
    // end it. The path has to be shorter than sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    return fd;
}

}  // namespace

// Every row builds its own runtime folder, sets the two environment variables, and then reads back
// what PrepareSessionBus left in the process environment.
class SessionBusTest : public QObject {
    Q_OBJECT

  private slots:
    void addressLeftForTheLibraries_data() {
        QTest::addColumn<QString>("address");  // "-": not set
        QTest::addColumn<QString>("runtimeBus");  // what $XDG_RUNTIME_DIR/bus is
        QTest::addColumn<QString>("expected");   // "BUS": the runtime socket's address
        QTest::addColumn<bool>("present");
        // Nothing listens at /run/x in this test: an address that is already set is kept and
        // counts as present without a socket behind it.
        QTest::newRow("address set") << "unix:path=/run/x" << "none" << "unix:path=/run/x" << true;
        QTest::newRow("the runtime socket") << "-" << "socket" << "BUS" << true;
        QTest::newRow("empty address, the runtime socket") << "" << "socket" << "BUS" << true;
        QTest::newRow("no bus at all") << "-" << "none" << "disabled:" << false;
        // The name "bus" exists here, so a check for mere existence would wrongly report a bus.
        QTest::newRow("a file, not a socket") << "-" << "file" << "disabled:" << false;
        // "disabled:" left by an earlier preparation is no real address, so a socket that is there
        // now replaces it.
        QTest::newRow("already refused") << "disabled:" << "socket" << "BUS" << true;
    }
    void addressLeftForTheLibraries() {
        QFETCH(QString, address);
        QFETCH(QString, runtimeBus);
        QFETCH(QString, expected);
        QFETCH(bool, present);
        QTemporaryDir runtime;
        const QString bus = runtime.path() + "/bus";
        int fd = -1;
        if (runtimeBus == "socket") fd = Listen(bus);
        if (runtimeBus == "file") QVERIFY(QFile(bus).open(QIODevice::WriteOnly));
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
        // An unset variable and an empty one are separate cases, so "-" marks the first and "" is
        // really stored.
        if (address == "-") {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit().constData(), 1);
        }
        // This call comes first because it rewrites the variable; SessionBusPresent then has to
        // agree with the result, also when that is "disabled:".
        QCOMPARE(PrepareSessionBus(), present);
        QCOMPARE(SessionBusPresent(), present);
        QCOMPARE(QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
                 expected == "BUS" ? "unix:path=" + bus : expected);
        if (fd >= 0) ::close(fd);
    }
};

QTEST_MAIN(SessionBusTest)
#include "session_bus_test.moc"
