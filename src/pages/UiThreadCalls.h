#pragma once
// Blocking calls from other threads (the monitor thread, a page's workers)
// into the user-interface thread. Their owner can call them off when it goes
// away: a waiting caller is released at once and later calls return without
// running, so a page may join its workers in its destructor without a deadlock.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Prompter.h"

namespace vellox {

class UiThreadCalls : public QObject {
    Q_OBJECT
  public:
    // Construct on the user-interface thread.
    explicit UiThreadCalls(QObject* parent = nullptr);

    // Runs `function` on the user-interface thread and waits for it (a call
    // from that thread runs at once). False when the calls were called off
    // before it ran.
    bool Call(const std::function<void()>& function);
    // Releases every waiting caller; no call runs from now on. Only on the
    // user-interface thread.
    void CallOff();

  private slots:
    void RunQueued();

  private:
    struct Request {
        const std::function<void()>* function;
        bool done = false;
    };
    // The requests pass through this queue and its mutex only; the posted
    // event carries nothing but the wake-up.
    std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Request*> queue_;
    bool calledOff_ = false;
};

// A prompter that may be used from any thread: its boxes come up on the
// user-interface thread through `calls`. After CallOff it answers Cancel (Ok
// for a box that has only Ok) without showing anything.
class UiThreadPrompter : public Prompter {
  public:
    UiThreadPrompter(Prompter* inner, UiThreadCalls* calls) : inner_(inner), calls_(calls) {}
    int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
             PromptIcon icon) override;

  private:
    Prompter* inner_;
    UiThreadCalls* calls_;
};

}  // namespace vellox
