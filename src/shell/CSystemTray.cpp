/*
 * Drives a notification area icon through a replaceable backend. Activations pass through a time
 * filter, so that one gesture runs the default command once, and then reach the command callback
 * given when the icon was added. Tip and picture changes are refused while no icon is shown.
 * Flashing is a timer that cycles through loaded frames and puts the earlier picture back when it
 * stops, so frames are loaded before flashing starts and a new steady picture is set only after it
 * has stopped.
 */
#include "shell/CSystemTray.h"

#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QPixmap>
#include <QStyleHints>
#include <QSystemTrayIcon>

#include "pages/Commands.h"
#include "pages/PlainText.h"
#include "shell/Resources.h"

namespace vellox {

namespace {

class SystemTrayBackend : public TrayBackend {
  public:
    SystemTrayBackend() {
        QObject::connect(
            &icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
                const bool accept =
                    filter_.Accept(reason, QDateTime::currentMSecsSinceEpoch(),
                                   QGuiApplication::styleHints()->mouseDoubleClickInterval());
                // The callback is assigned after construction, so it may still be empty here.
                if (accept && onDoubleClick) onDoubleClick();
            });
    }
    bool Available() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void Show(const QIcon& icon, const QString& tip) override {
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        icon_.show();
    }
    void Hide() override { icon_.hide(); }
    void SetToolTip(const QString& tip) override { icon_.setToolTip(tip); }
    void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void SetContextMenu(QMenu* menu) override { icon_.setContextMenu(menu); }

  private:
    QSystemTrayIcon icon_;
    TrayActivationFilter filter_;
};

// A blank frame shows as an empty place, not as a missing icon.
QIcon BlankIcon() {
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// Stores the disabled rendering as the icon's ordinary pixmaps, so a tray that draws the normal
// mode shows it grey.
QIcon GreyedIcon(const QIcon& icon) {
    QIcon greyed;
    for (int size : {16, 22, 32, 48}) {
        greyed.addPixmap(icon.pixmap(size, size, QIcon::Disabled));
    }
    return greyed;
}

}  // namespace

bool TrayActivationFilter::Accept(QSystemTrayIcon::ActivationReason reason, qint64 nowMs,
                                  int doubleClickMs) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return false;
    // A rejected activation leaves lastActionMs_ alone, so the interval runs from the last
    // accepted one. With 400 ms, activations at 1000, 1300 and 1450 give accept, reject, accept.
    if (lastActionMs_ >= 0 && nowMs - lastActionMs_ <= doubleClickMs) return false;
    lastActionMs_ = nowMs;
    return true;
}

std::unique_ptr<TrayBackend> MakeSystemTrayBackend() {
    return std::make_unique<SystemTrayBackend>();
}

CSystemTray::CSystemTray(std::unique_ptr<TrayBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_([] { return std::time(nullptr); }) {
    connect(&timer_, &QTimer::timeout, this, &CSystemTray::FlashStep);
    backend_->onDoubleClick = [this] { HandleDoubleClick(); };
}

CSystemTray::~CSystemTray() {
    timer_.stop();
    RemoveIcon();
    frames_.clear();
}

bool CSystemTray::AddIcon(const QString& tip, int iconNumber, QMenu* menu,
                          std::function<void(int)> sendCommand) {
    if (!backend_->Available()) {
        // Returns before menu and callback are stored; with enabled_ false, later tip and picture
        // changes do nothing.
        enabled_ = false;
        return false;
    }
    tip_ = tip.left(kMaxTip);
    icon_ = LoadIcon(iconNumber);
    iconNumber_ = iconNumber;
    menu_ = menu;
    sendCommand_ = std::move(sendCommand);
    backend_->SetContextMenu(menu_);
    backend_->Show(icon_, PlainToolTip(tip_));
    enabled_ = true;
    return true;
}

void CSystemTray::RemoveIcon() {
    if (!enabled_) return;
    backend_->Hide();
    enabled_ = false;
}

bool CSystemTray::SetTip(const QString& tip) {
    if (!enabled_) return false;
    tip_ = tip.left(kMaxTip);
    backend_->SetToolTip(PlainToolTip(tip_));
    return true;
}

bool CSystemTray::ChangeIcon(const QIcon& icon, int number) {
    if (!enabled_) return false;
    icon_ = icon;
    iconNumber_ = number;
    backend_->SetIcon(icon_);
    return true;
}

// The choice is kept even without a menu or a match, because HandleDoubleClick reads it, not the
// menu's own default action. Positions count separators too.
bool CSystemTray::SetDefaultItem(int item, bool byPosition) {
    defaultItem_ = item;
    defaultByPosition_ = byPosition;
    if (menu_ == nullptr) return false;
    const QList<QAction*> actions = menu_->actions();
    for (int i = 0; i < actions.size(); ++i) {
        // A separator without data reads as command 0, so separators are excluded when matching by
        // command.
        const bool match = byPosition
                               ? i == item
                               : actions[i]->data().toInt() == item && !actions[i]->isSeparator();
        if (match) {
            menu_->setDefaultAction(actions[i]);
            return true;
        }
    }
    return false;
}

bool CSystemTray::LoadFrames(int first, int last) {
    if (last < first) return false;
    frames_.clear();
    for (int number = first; number <= last; ++number) {
        if (HasIcon(number)) {
            frames_.push_back({number, LoadIcon(number)});
        } else {
            // The blank keeps its place in the sequence, so a missing picture does not shorten the
            // cycle.
            frames_.push_back({0, BlankIcon()});
        }
    }
    return true;
}

bool CSystemTray::StartFlashing(int intervalMs, int durationSeconds) {
    // Restores the steady picture first; otherwise a restart in mid-flash would save an alert
    // frame as the picture to return to.
    StopFlashing();
    frameIndex_ = 0;
    startTime_ = clock_();
    duration_ = durationSeconds;
    hasSavedIcon_ = enabled_;
    savedIcon_ = CurrentIcon();
    savedNumber_ = iconNumber_;
    timer_.start(intervalMs);
    return timer_.isActive();
}

void CSystemTray::StopFlashing() {
    if (timer_.isActive()) timer_.stop();
    if (hasSavedIcon_) {
        ChangeIcon(savedIcon_, savedNumber_);
        hasSavedIcon_ = false;
        savedIcon_ = QIcon();
    }
}

void CSystemTray::FlashStep() {
    const std::time_t elapsed = clock_() - startTime_;
    // Zero or a negative duration flashes until stopped. The comparison is strict and in whole
    // seconds: a duration of 5 ends at the first step that sees 6.
    if (duration_ > 0 && elapsed > duration_) {
        StopFlashing();
        return;
    }
    if (frames_.empty()) return;
    // Advances before showing, so the first step after a start shows frame 1 if there are several,
    // and frame 0 comes after the last.
    frameIndex_ = (frameIndex_ + 1) % frames_.size();
    ChangeIcon(frames_[frameIndex_].icon, frames_[frameIndex_].number);
}

void CSystemTray::SetState(TrayState state, const QString& tip) {
    state_ = state;
    switch (state) {
        case TrayState::Attack:
            SetTip(tip);
            LoadFrames(kIconAlertFirst, kIconAlertLast);
            StartFlashing(50, -1);
            break;
        case TrayState::Monitoring:
            // Must precede ChangeIcon: stopping restores the saved picture, which would otherwise
            // overwrite the new one.
            StopFlashing();
            ChangeIcon(LoadIcon(kIconMain), kIconMain);
            SetTip(QStringLiteral("Vellox"));
            break;
        case TrayState::Off:
            StopFlashing();
            ChangeIcon(GreyedIcon(LoadIcon(kIconMain)), 0);
            SetTip(QStringLiteral("Vellox - monitoring off"));
            break;
    }
}

void CSystemTray::HandleDoubleClick() {
    if (!sendCommand_ || menu_ == nullptr) return;
    const QList<QAction*> actions = menu_->actions();
    int command = defaultItem_;
    if (defaultByPosition_) {
        // The menu may have changed since the position was stored, so the range is checked at each
        // activation.
        if (defaultItem_ < 0 || defaultItem_ >= actions.size()) return;
        command = actions[defaultItem_]->data().toInt();
    }
    sendCommand_(command);
}

}  // namespace vellox
