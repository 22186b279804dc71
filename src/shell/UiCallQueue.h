#pragma once
// Blocking calls from other threads into the user-interface thread. The
// caller queues a function and waits until the user-interface thread has
// run it; a caller on that thread runs it at once. The queue is guarded by a
// standard mutex and woken through an eventfd, so the hand-over is plain to
// the thread checkers as well.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace vellox {

class UiCallQueue : public QObject {
    Q_OBJECT
  public:
    // Construct on the user-interface thread.
    explicit UiCallQueue(QObject* parent = nullptr);
    ~UiCallQueue() override;

    void Call(const std::function<void()>& function);

  private:
    struct Request {
        const std::function<void()>* function;
        bool done = false;
    };
    void RunQueued();

    std::thread::id uiThread_;
    int wakeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Request*> queue_;
};

}  // namespace vellox
