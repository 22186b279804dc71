#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <cstdlib>

namespace vellox {

namespace {

constexpr char kActivate[] = "activate\n";
constexpr int kWaitMs = 1000;

// Where Qt puts a socket of this name.
QString SocketPath(const QString& name) {
    return name.startsWith(QLatin1Char('/')) ? name : QDir(QDir::tempPath()).filePath(name);
}

// A folder of this user that nobody else may write in.
bool IsPrivateFolder(const QString& path, bool mayBeShared) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    return mayBeShared || (info.st_mode & 077) == 0;
}

// The uid of the process at the other end of a connected local socket.
bool PeerIsThisUser(qintptr descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    return peer.uid == ::getuid();
}

// The socket file is a socket of this user (or missing).
bool SocketFileIsOurs(const QString& path, bool* exists) {
    struct stat info {};
    *exists = ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    return !*exists || (S_ISSOCK(info.st_mode) && info.st_uid == ::getuid());
}

}  // namespace

QString SingleInstance::DefaultName() {
    // The runtime folder is the user's own by definition (0700, removed at logout).
    const QString runtime = QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && IsPrivateFolder(runtime, true)) {
        return QDir(runtime).filePath(QStringLiteral("vellox"));
    }
    const QString folder =
        QStringLiteral("/tmp/vellox-%1").arg(static_cast<unsigned long>(::getuid()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Our own folder that others were let into is closed again.
    if (IsPrivateFolder(folder, true)) ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (IsPrivateFolder(folder, false)) return QDir(folder).filePath(QStringLiteral("vellox"));
    // Someone else holds that name: a folder of our own that nobody can
    // predict still lets this copy run, only without finding other copies.
    QByteArray unique = QFile::encodeName(folder + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(unique.data()) != nullptr) {
        return QDir(QFile::decodeName(unique)).filePath(QStringLiteral("vellox"));
    }
    return QString();
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!PeerIsThisUser(peer->socketDescriptor())) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("activate")) emit ActivateRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::AskRunningCopy() {
    if (name_.isEmpty()) return false;
    bool exists = false;
    if (!SocketFileIsOurs(SocketPath(name_), &exists) || !exists) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kWaitMs)) return false;
    // Only a copy of this user counts; another user's listener is ignored.
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(kActivate);
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen() {
    if (name_.isEmpty()) return false;
    // The socket is only ours: a copy of another user cannot connect to it.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_)) return true;
    // A socket left behind by a crashed copy, or not of a copy of ours:
    // nobody of this user answered on it.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

}  // namespace vellox
