#pragma once
// The alert and the warning of the reports, on the user-interface thread and
// one at a time. They do not wait for the user in anybody's thread: a
// dialog opens and the program goes on; while it is open, later attacks are
// counted in it instead of stacking more dialogs. An infected attack that
// comes while a warning is open gets its alert when the warning closes.
//
// Where the desktop has a notification server (and "WarningStyle" is 0) the
// warning is a desktop notification instead of the box: "Show" brings the
// window up, "Do not show again" answers as the box's check box does, and
// later attacks update the one notification. The alert is always the box:
// it asks a question.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "engine/AttackEvent.h"

class QDialog;
class QWidget;

namespace vellox {

class CAlertDlg;
class CWarningDlg;
class NotificationServer;
class DisconnectRun;

class ReportDialogs : public QObject {
    Q_OBJECT
  public:
    // `owner` is the main window; `hidden` tells whether it is in the tray
    // (then the dialogs stand alone, without the window as their parent).
    ReportDialogs(QWidget* owner, std::function<bool()> hidden);
    ~ReportDialogs() override;

    // One attack has been reported.
    void Show(const AttackEvent& event);
    // The open dialog, if any.
    QDialog* OpenDialog() const;
    CAlertDlg* OpenAlert() const { return alert_; }
    CWarningDlg* OpenWarning() const { return warning_; }
    // Puts the open dialog above the main window and gives it the focus; one
    // opened while the window was in the tray stood alone and becomes the
    // window's dialog, or the window coming back would cover it.
    void Raise();
    // "Disconnect": its hang-up and the message that tells what it did.
    DisconnectRun* Disconnect() const { return disconnect_; }
    // Closes whatever is open without taking an answer (the program ends).
    void CloseAll();

    // Warnings go to `server` where it is running; `showWindow` brings the
    // main window up (the notification's "Show").
    void UseNotifications(std::unique_ptr<NotificationServer> server,
                          std::function<void()> showWindow);
    // The notification on the desktop now (0: none).
    unsigned OpenNotification() const { return notification_; }

  private:
    void OpenAlertFor(const AttackEvent& event);
    void OpenWarningFor(const AttackEvent& event);
    void NoteLater(const AttackEvent& event);
    void AlertDone(bool disconnect);
    void WarningDone();
    bool Notify(const AttackEvent& event);
    void NotificationAction(unsigned id, const QString& key);
    QWidget* Parent() const;

    QWidget* owner_;
    std::function<bool()> hidden_;
    QPointer<CAlertDlg> alert_;
    QPointer<CWarningDlg> warning_;
    int later_ = 0;
    bool alertPending_ = false;  // an infected attack came while the warning was open
    AttackEvent pendingAlert_;
    bool closing_ = false;
    std::unique_ptr<NotificationServer> server_;
    std::function<void()> showWindow_;
    unsigned notification_ = 0;
    int notifiedLater_ = 0;
    DisconnectRun* disconnect_;
};

}  // namespace vellox
