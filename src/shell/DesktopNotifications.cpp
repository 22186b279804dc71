#include "shell/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>
#include <QVariantMap>

#include "shell/SessionBus.h"

namespace vellox {

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// A server answers at once; one that hangs must not hold the window long.
constexpr int kCallTimeoutMs = 2000;

// Without a session bus: nothing is asked of D-Bus at all.
class NoNotificationServer : public NotificationServer {
  public:
    bool Available() override { return false; }
    unsigned Notify(unsigned, const QString&, const QString&, const QStringList&) override {
        // Zero is the same answer a refused notification gives, so callers handle both alike.
        return 0;
    }
    void Close(unsigned) override {}
};

// QObject has to be the first base for moc, and since the class lives in a .cpp file, the
// generated .moc must be included at the end of it.
class DBusNotificationServer : public QObject, public NotificationServer {
    Q_OBJECT
  public:
    DBusNotificationServer() : bus_(QDBusConnection::sessionBus()) {
        if (!bus_.isConnected()) return;
        // The slots are found by their text at run time: renaming one or changing its parameters
        // still compiles, but its signal no longer arrives.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(ActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(NotificationClosed(uint, uint)));
    }

    bool Available() override {
        if (!bus_.isConnected() || bus_.interface() == nullptr) return false;
        // A failed query counts as no server, just like a plain "not registered".
        const QDBusReply<bool> registered = bus_.interface()->isServiceRegistered(kService);
        if (!registered.isValid() || !registered.value()) return false;
        if (!capabilitiesRead_) ReadCapabilities();
        return true;
    }

    unsigned Notify(unsigned replaces, const QString& summary, const QString& body,
                    const QStringList& actions) override {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("Notify"));
        QVariantMap hints;
        // The hint's type in the protocol is a byte, hence uchar; a plain int would go out as a
        // different D-Bus type.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vellox"));
        // A server that reads markup would take a host name's "<" for a tag.
        const QString shown = markup_ ? body.toHtmlEscaped() : body;
        // D-Bus checks the types and order of the arguments, so the casts matter: text, unsigned
        // number, three texts, list of texts, map, signed number. The final -1 leaves the display
        // time to the server.
        call << QStringLiteral("Vellox") << static_cast<uint>(replaces)
             << QString() << summary << shown << actions << hints
             << static_cast<int>(-1);
        // Blocks the calling thread for at most 2000 ms; an error or a timeout comes back as 0.
        const QDBusReply<uint> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        return reply.isValid() ? reply.value() : 0;
    }

    void Close(unsigned id) override {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << static_cast<uint>(id);
        // No reply is awaited, so a failure goes unnoticed here.
        bus_.call(call, QDBus::NoBlock);
    }

  private slots:
    void ActionInvoked(uint id, const QString& key) {
        // Ids are passed on unfiltered; the receiver must compare them with the numbers Notify
        // gave it.
        if (onAction) onAction(id, key);
    }
    void NotificationClosed(uint id, uint) {
        if (onClosed) onClosed(id);
    }

  private:
    void ReadCapabilities() {
        // Set before the call, so a server that fails to answer is not asked again and cannot cost
        // the timeout each time. markup_ then stays false and bodies go out unescaped.
        capabilitiesRead_ = true;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
        const QDBusReply<QStringList> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        markup_ = reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
    }

    QDBusConnection bus_;
    bool capabilitiesRead_ = false;
    bool markup_ = false;
};

}  // namespace

std::unique_ptr<NotificationServer> MakeDesktopNotificationServer() {
    if (!SessionBusPresent()) return std::make_unique<NoNotificationServer>();
    return std::make_unique<DBusNotificationServer>();
}

}  // namespace vellox

#include "DesktopNotifications.moc"
