#include "shell/ReportDialogs.h"

#include <QCheckBox>

#include "report/AttackDialogs.h"
#include "report/ReportText.h"
#include "shell/AttackDialogs.h"
#include "shell/DisconnectRun.h"

namespace vellox {

ReportDialogs::ReportDialogs(QWidget* owner, std::function<bool()> hidden)
    : QObject(owner),
      owner_(owner),
      hidden_(std::move(hidden)),
      disconnect_(new DisconnectRun(this)) {}

ReportDialogs::~ReportDialogs() { CloseAll(); }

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
            pendingAlert_ = event;
            NoteLater(event);
            return;
        }
        OpenAlertFor(event);
        return;
    }
    if (OpenDialog() != nullptr) {
        NoteLater(event);
        return;
    }
    // Read when the warning would open, on this thread, like every other setting.
    if (!WarningSwitchedOff() && !WarningWaitsForScan(event)) OpenWarningFor(event);
}

void ReportDialogs::NoteLater(const AttackEvent& event) {
    ++later_;
    const QString latest = QString::fromStdString(AttackPhrase(event));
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

void ReportDialogs::OpenAlertFor(const AttackEvent&) {
    later_ = 0;
    alert_ = new CAlertDlg(Parent());
    connect(alert_, &QDialog::finished, this,
            [this](int result) { AlertDone(result == QDialog::Accepted); });
    Present(alert_);
}

void ReportDialogs::OpenWarningFor(const AttackEvent&) {
    later_ = 0;
    warning_ = new CWarningDlg(Parent());
    connect(warning_, &QDialog::finished, this, [this] { WarningDone(); });
    Present(warning_);
}

void ReportDialogs::AlertDone(bool disconnect) {
    alert_ = nullptr;
    if (closing_ || !disconnect) return;
    disconnect_->Start();
}

void ReportDialogs::WarningDone() {
    CWarningDlg* dialog = warning_;
    warning_ = nullptr;
    if (closing_) return;
    if (dialog != nullptr) StoreWarningAnswer(dialog->Answer());
    if (alertPending_) {
        alertPending_ = false;
        OpenAlertFor(pendingAlert_);
    }
}

void ReportDialogs::CloseAll() {
    closing_ = true;
    if (alert_) delete alert_.data();
    if (warning_) delete warning_.data();
    closing_ = false;
    alertPending_ = false;
}

}  // namespace vellox
