#include "shell/SingleInstance.h"

#include <unistd.h>

#include <QLocalSocket>

namespace vellox {

namespace {
constexpr char kActivate[] = "activate\n";
constexpr int kWaitMs = 1000;
}  // namespace

QString SingleInstance::DefaultName() {
    return QStringLiteral("vellox-%1").arg(static_cast<unsigned long>(getuid()));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("activate")) emit ActivateRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::AskRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kWaitMs)) return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen() {
    // The socket is only ours: a copy of another user cannot connect to it.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_)) return true;
    // A socket left behind by a copy that crashed: nobody answered on it.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

}  // namespace vellox
