/*
 * Turns reported attacks into an alert box, a warning box or a desktop notification without
 * holding up whoever reports them. Show sorts the events: an infected one leads to the alert,
 * others to the warning, and what arrives while a dialog is open is counted in it. The dialogs'
 * finished signals lead to AlertDone and WarningDone, which clear their pointer and then act on
 * the answer. While CloseAll runs, closing_ keeps them from acting.
 */
#include "shell/ReportDialogs.h"

#include <QCheckBox>

#include "engine/EngineServices.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "report/AttackDialogs.h"
#include "shell/AttackDialogs.h"
#include "shell/AttackNotices.h"
#include "shell/DesktopNotifications.h"
#include "shell/DisconnectRun.h"

namespace vellox {

ReportDialogs::ReportDialogs(QWidget* owner, std::function<bool()> hidden)
    : QObject(owner),
      owner_(owner),
      hidden_(std::move(hidden)),
      disconnect_(new DisconnectRun(this)) {}

ReportDialogs::~ReportDialogs() {
    CloseAll();
    // The notification belongs to the desktop and would outlive this object, with buttons that
    // nobody answers.
    if (server_ && notification_ != 0) server_->Close(notification_);
}

void ReportDialogs::UseNotifications(std::unique_ptr<NotificationServer> server,
                                     std::function<void()> showWindow) {
    server_ = std::move(server);
    showWindow_ = std::move(showWindow);
    if (!server_) return;
    // Both handlers capture this object, which owns the server they are set on.
    server_->onAction = [this](unsigned id, const QString& key) { NotificationAction(id, key); };
    server_->onClosed = [this](unsigned id) {
        if (id == notification_) notification_ = 0;
    };
}

// Asked anew at each use, as the window may go to the tray between two dialogs. Without a hidden_
// function the owner counts as visible.
QWidget* ReportDialogs::Parent() const { return hidden_ && hidden_() ? nullptr : owner_; }

QDialog* ReportDialogs::OpenDialog() const {
    if (alert_) return alert_;
    if (warning_) return warning_;
    return nullptr;
}

void ReportDialogs::Raise() {
    QDialog* dialog = OpenDialog();
    if (dialog == nullptr) return;
    if (dialog->parentWidget() == nullptr && Parent() != nullptr) {
        // Raising alone loses against the window manager mapping the window
        // that comes back; a dialog of the window is kept above it.
        const QPoint place = dialog->pos();
        // setParent hides the dialog and, without the flags, would make it an embedded child
        // instead of a window; place and visibility are restored afterwards.
        dialog->setParent(Parent(), dialog->windowFlags());
        dialog->move(place);
        dialog->show();
    }
    dialog->raise();
    dialog->activateWindow();
}

void ReportDialogs::Show(const AttackEvent& event) {
    if (closing_) return;
    if (event.infected && !alert_) {
        if (warning_) {
            // The alert matters more; it follows as soon as the warning closes.
            alertPending_ = true;
            // A further infected attack replaces this one, so the alert shows the newest.
            pendingAlert_ = event;
            NoteLater(event);
            return;
        }
        OpenAlertFor(event);
        return;
    }
    // An infected attack gets this far only when the alert is already open, and it stops here. The
    // checks below can therefore silence a warning but never an alert.
    if (OpenDialog() != nullptr) {
        NoteLater(event);
        return;
    }
    // Read when the warning would open, on this thread, like every other setting.
    if (WarningSwitchedOff() || WarningWaitsForScan(event)) return;
    if (!Notify(event)) OpenWarningFor(event);
}

namespace {

// Key and button text of each action; "default" is a click on the notification.
QStringList NotificationActions() {
    return {QStringLiteral("default"), QStringLiteral("Show"),
            QStringLiteral("show"),    QStringLiteral("Show"),
            QStringLiteral("never"),   QStringLiteral("Do not show again")};
}

}  // namespace

// On false, Show opens the box instead. The style is read at each call, so a changed setting
// counts from the next attack.
bool ReportDialogs::Notify(const AttackEvent& event) {
    if (!server_ || event.infected) return false;
    const bool boxChosen = Profile().GetProfileInt(profile::kSettings, profile::kWarningStyle,
                                                   profile::defaults::kWarningStyle) != 0;
    if (boxChosen) return false;
    const QString details = AttackDetails(event);
    if (notification_ != 0) {
        // The notification on the desktop counts the later ones, as the box does.
        const unsigned id =
            server_->Notify(notification_, QStringLiteral("Vellox Warning"),
                            LaterAttacksText(++notifiedLater_, details), NotificationActions());
        if (id != 0) return true;
        // The update failed: the old notification is given up and a new one is tried, with its
        // count back at 0.
        notification_ = 0;
    }
    if (!server_->Available()) return false;
    notifiedLater_ = 0;
    notification_ = server_->Notify(0, QStringLiteral("Vellox Warning"), KeepTogether(details),
                                    NotificationActions());
    return notification_ != 0;
}

void ReportDialogs::NotificationAction(unsigned id, const QString& key) {
    if (id != notification_ || id == 0) return;
    // Cleared first, so a second action with the same id ends at the check above.
    notification_ = 0;
    if (key == QStringLiteral("never")) {
        StoreWarningAnswer({true, true});
    } else if (showWindow_) {
        showWindow_();
    }
    server_->Close(id);
}

void ReportDialogs::NoteLater(const AttackEvent& event) {
    ++later_;
    const QString latest = AttackDetails(event);
    if (alert_) alert_->LaterAttacks().Show(later_, latest);
    if (warning_) warning_->LaterAttacks().Show(later_, latest);
}

namespace {

// Shown without a modal loop: whoever reported goes on at once.
void Present(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

void ReportDialogs::OpenAlertFor(const AttackEvent& event) {
    // The count belongs to one dialog: after a warning that noted 3 later attacks, the alert
    // following it starts at 0 and its first later attack shows as 1.
    later_ = 0;
    alert_ = new CAlertDlg(Parent());
    alert_->ShowAttack(AttackDetails(event));
    connect(alert_, &QDialog::finished, this,
            [this](int result) { AlertDone(result == QDialog::Accepted); });
    Present(alert_);
}

void ReportDialogs::OpenWarningFor(const AttackEvent& event) {
    later_ = 0;
    warning_ = new CWarningDlg(Parent());
    warning_->ShowAttack(AttackDetails(event));
    connect(warning_, &QDialog::finished, this, [this] { WarningDone(); });
    Present(warning_);
}

void ReportDialogs::AlertDone(bool disconnect) {
    alert_ = nullptr;
    if (closing_ || !disconnect) return;
    disconnect_->Start();
}

void ReportDialogs::WarningDone() {
    // The dialog still exists while its finished signal is handled, so warning_ would not be null
    // by itself. Clearing it lets the next attack open a dialog, and the local copy keeps the
    // answer readable.
    CWarningDlg* dialog = warning_;
    warning_ = nullptr;
    if (closing_) return;
    if (dialog != nullptr) StoreWarningAnswer(dialog->Answer());
    if (alertPending_) {
        alertPending_ = false;
        OpenAlertFor(pendingAlert_);
    }
}

// A waiting alert is dropped as well. closing_ ends up false again, so a later Show works as
// before.
void ReportDialogs::CloseAll() {
    closing_ = true;
    if (alert_) delete alert_.data();
    if (warning_) delete warning_.data();
    closing_ = false;
    alertPending_ = false;
}

}  // namespace vellox
