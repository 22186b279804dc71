#pragma once
// What "Disconnect" of the infected alert does on the desktop: the hang-up
// runs on a thread of its own (nmcli may take seconds), then a message says
// what was hung up or that the network stays connected, and, where
// NetworkManager is there, offers to turn all networking off.
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QMessageBox;

namespace vellox {

struct HangUpOutcome;

class DisconnectRun : public QObject {
    Q_OBJECT
  public:
    explicit DisconnectRun(QObject* parent = nullptr);
    // Waits for a hang-up or switch-off that still runs.
    ~DisconnectRun() override;

    // Hangs up every dial-up connection; nothing while a run is going on.
    void Start();
    bool Running() const { return running_; }
    // The message of the last run while it is open, else null.
    QMessageBox* Message() const;
    // Its "Turn networking off" button (null when it is not offered).
    static constexpr char kNetworkingOffName[] = "networkingOff";

  private slots:
    // On this object's thread once the worker has left its result.
    void OnHangUpDone();
    void OnNetworkingOffDone();

  private:
    void ShowOutcome(const HangUpOutcome& outcome);
    void ShowText(const QString& text, bool warning, bool offerOff);
    void SwitchNetworkingOff();
    void RunOnWorker(std::function<void()> work);

    std::thread worker_;
    bool running_ = false;
    std::mutex resultMutex_;  // guards the two results, written by the worker
    std::unique_ptr<HangUpOutcome> hangUpResult_;
    std::string networkingOffResult_;
    QPointer<QMessageBox> message_;
};

}  // namespace vellox
