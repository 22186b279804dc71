/*
 * Runs the hang-up of connections, and on request the switching off of networking, on a worker
 * thread so that the window stays responsive. The worker stores its result under resultMutex_ and
 * posts a queued call; the matching slot, on this object's thread, takes the result, clears
 * running_ and shows a message box. That box may offer a button which starts the second job.
 * running_ lets only one job run at a time.
 */
#include "shell/DisconnectRun.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/ProfileNames.h"
#include "report/AttackDialogs.h"

namespace vellox {

DisconnectRun::DisconnectRun(QObject* parent) : QObject(parent) {}

DisconnectRun::~DisconnectRun() {
    // Waits for a job still under way, since it uses this object's members; destroying a joinable
    // std::thread would also end the program.
    if (worker_.joinable()) worker_.join();
    // The box has no parent, so one still open would otherwise outlive this object.
    if (message_) delete message_.data();
}

QMessageBox* DisconnectRun::Message() const { return message_; }

void DisconnectRun::RunOnWorker(std::function<void()> work) {
    // A finished thread stays joinable until joined, and assigning over a joinable one ends the
    // program.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    worker_ = std::thread(std::move(work));
}

void DisconnectRun::Start() {
    // A request during a running job is dropped, not queued.
    if (running_) return;
    RunOnWorker([this] {
        auto outcome = std::make_unique<HangUpOutcome>(HangUpConnections());
        {
            std::lock_guard<std::mutex> lock(resultMutex_);
            hangUpResult_ = std::move(outcome);
        }
        // Dropped with this object if the program ends first.
        QMetaObject::invokeMethod(this, "OnHangUpDone", Qt::QueuedConnection);
    });
}

void DisconnectRun::OnHangUpDone() {
    std::unique_ptr<HangUpOutcome> outcome;
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        // Moved out under the lock, so the lock is not held while the box is built.
        outcome = std::move(hangUpResult_);
    }
    // Cleared before the box appears; otherwise its button would find a job running and do
    // nothing.
    running_ = false;
    if (outcome) ShowOutcome(*outcome);
}

void DisconnectRun::ShowOutcome(const HangUpOutcome& outcome) {
    // One failure is enough: two connections hung up and one failed still gives the warning icon,
    // as does nothing hung up at all.
    const bool warning = outcome.hungUp.empty() || !outcome.failed.empty();
    ShowText(QString::fromStdString(HangUpMessage(outcome)), warning, OffersNetworkingOff(outcome));
}

void DisconnectRun::SwitchNetworkingOff() {
    if (running_) return;
    RunOnWorker([this] {
        std::string text = TurnNetworkingOff();
        {
            std::lock_guard<std::mutex> lock(resultMutex_);
            networkingOffResult_ = std::move(text);
        }
        QMetaObject::invokeMethod(this, "OnNetworkingOffDone", Qt::QueuedConnection);
    });
}

void DisconnectRun::OnNetworkingOffDone() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        text.swap(networkingOffResult_);
    }
    running_ = false;
    // The icon depends on how the text begins, so rewording the success message in
    // TurnNetworkingOff means changing this too. The last argument keeps the button from being
    // offered again.
    ShowText(QString::fromStdString(text), text.rfind("Networking is off", 0) != 0, false);
}

void DisconnectRun::ShowText(const QString& text, bool warning, bool offerOff) {
    // At most one box is open; a new result replaces the old one.
    if (message_) delete message_.data();
    // Not modal: the window and the reports go on while it is open.
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information,
                                QString::fromLatin1(profile::kAppTitle), text);
    box->setObjectName(QStringLiteral("disconnectMessage"));
    box->setTextFormat(Qt::PlainText);  // connection names are the system's text
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (offerOff) {
        QPushButton* off =
            box->addButton(QStringLiteral("Turn networking off"), QMessageBox::ActionRole);
        off->setObjectName(QString::fromLatin1(kNetworkingOffName));
        off->setToolTip(QStringLiteral("Runs \"nmcli networking off\": every connection of this "
                                       "computer goes down, not only dial-up ones."));
        connect(off, &QPushButton::clicked, this, [this] { SwitchNetworkingOff(); });
    }
    box->addButton(QMessageBox::Ok);
    message_ = box;
    // show returns at once, unlike exec; the box deletes itself when closed.
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace vellox
