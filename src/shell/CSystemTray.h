#pragma once
// The program's icon in the notification area: tip, picture, the tray menu,
// the double-click default command and the flashing of the attack alert.
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace vellox {

// What the tray needs of the desktop's notification area; the program uses
// QSystemTrayIcon, tests a recording fake.
class TrayBackend {
  public:
    virtual ~TrayBackend() = default;
    virtual bool Available() = 0;
    virtual void Show(const QIcon& icon, const QString& tip) = 0;
    virtual void Hide() = 0;
    virtual void SetToolTip(const QString& tip) = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetContextMenu(QMenu* menu) = 0;
    // Called when the icon is activated (clicked or double-clicked, as the
    // tray host reports it).
    std::function<void()> onDoubleClick;
};

// Which activations of the icon run the default command: one per click or
// double click, on every tray host. A host reports a double click as two
// activations: XEmbed trays as Trigger then DoubleClick, StatusNotifierItem
// hosts (xfce4-panel, KDE Plasma, GNOME's AppIndicator extension) as two
// Triggers or Trigger then DoubleClick. The first acts at once (a single
// click must not wait); whatever follows it within the double-click
// interval is the same gesture and must not undo it.
class TrayActivationFilter {
  public:
    bool Accept(QSystemTrayIcon::ActivationReason reason, qint64 nowMs, int doubleClickMs);

  private:
    qint64 lastActionMs_ = -1;
};

// What the icon and its tip tell.
enum class TrayState { Monitoring, Attack, Off };

std::unique_ptr<TrayBackend> MakeSystemTrayBackend();

class CSystemTray : public QObject {
    Q_OBJECT
  public:
    // The tip holds at most this many characters; longer tips are cut.
    static constexpr int kMaxTip = 63;

    explicit CSystemTray(std::unique_ptr<TrayBackend> backend, QObject* parent = nullptr);
    ~CSystemTray() override;

    // Adds the icon with picture `iconNumber`; `menu` is the tray menu and
    // `sendCommand` receives the commands of the double click. False when
    // the desktop has no notification area.
    bool AddIcon(const QString& tip, int iconNumber, QMenu* menu,
                 std::function<void(int)> sendCommand);
    void RemoveIcon();
    bool Enabled() const { return enabled_; }

    bool SetTip(const QString& tip);
    QString Tip() const { return enabled_ ? tip_ : QString(); }
    // `number` names the picture shown (0: none or blank), for CurrentIconNumber.
    bool ChangeIcon(const QIcon& icon, int number = 0);
    QIcon CurrentIcon() const { return enabled_ ? icon_ : QIcon(); }
    int CurrentIconNumber() const { return enabled_ ? iconNumber_ : -1; }

    bool SetDefaultItem(int item, bool byPosition);
    // One frame per number from first to last; a number without a picture
    // gives a blank frame.
    bool LoadFrames(int first, int last);
    int FrameCount() const { return static_cast<int>(frames_.size()); }

    bool StartFlashing(int intervalMs, int durationSeconds);
    void StopFlashing();
    bool Flashing() const { return timer_.isActive(); }
    // One step of the flash timer (public so tests can drive it).
    void FlashStep();

    // The double click: sends the default item's command.
    void HandleDoubleClick();

    // The icon and tip of a state: the program's picture and "Vellox" while
    // monitoring; the flashing alert with `tip` for an attack; a greyed
    // picture and "Vellox - monitoring off" when no adapter is watched.
    void SetState(TrayState state, const QString& tip = QString());
    TrayState State() const { return state_; }

    // Tests replace the clock that measures the flash duration.
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

  private:
    struct Frame {
        int number;  // 0 for a blank frame
        QIcon icon;
    };

    std::unique_ptr<TrayBackend> backend_;
    bool enabled_ = false;
    QString tip_;
    QIcon icon_;
    int iconNumber_ = 0;
    QMenu* menu_ = nullptr;
    std::function<void(int)> sendCommand_;
    int defaultItem_ = 0;
    bool defaultByPosition_ = true;

    std::vector<Frame> frames_;
    std::size_t frameIndex_ = 0;
    QTimer timer_;
    std::time_t startTime_ = 0;
    int duration_ = 0;
    bool hasSavedIcon_ = false;
    QIcon savedIcon_;
    int savedNumber_ = 0;
    std::function<std::time_t()> clock_;
    TrayState state_ = TrayState::Monitoring;
};

}  // namespace vellox
