#pragma once
// The desktop's notification server (org.freedesktop.Notifications on the
// session bus) as the attack warnings use it. The program talks to the
// server over D-Bus; tests use a recording fake.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace vellox {

class NotificationServer {
  public:
    virtual ~NotificationServer() = default;
    // Whether a server is running now. Asked of the bus, which would start
    // an activatable one only on a call to it: this never starts one.
    virtual bool Available() = 0;
    // Shows a notification, or replaces the one numbered `replaces` (0:
    // none); `actions` are pairs of key and button text. Its number, or 0
    // when the server refused it.
    virtual unsigned Notify(unsigned replaces, const QString& summary, const QString& body,
                            const QStringList& actions) = 0;
    virtual void Close(unsigned id) = 0;

    // A button of notification `id` was pressed ("default": its body).
    std::function<void(unsigned id, const QString& key)> onAction;
    // Notification `id` went away (expired, dismissed or closed).
    std::function<void(unsigned id)> onClosed;
};

// The session bus's server; one that cannot reach a bus is never Available.
std::unique_ptr<NotificationServer> MakeDesktopNotificationServer();

}  // namespace vellox
