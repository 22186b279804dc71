/*
 * Lets another thread run a function on the user-interface thread and blocks that thread until it
 * has run or the calls are called off. Call queues a pointer to a request on its own stack and
 * posts an event; RunQueued takes requests out under the mutex, runs them without it and wakes the
 * callers. The object must stay on the thread that built it, whose id tells direct calls from
 * queued ones.
 */
#include "pages/UiThreadCalls.h"

#include <QMetaObject>

namespace vellox {

UiThreadCalls::UiThreadCalls(QObject* parent)
    : QObject(parent), uiThread_(std::this_thread::get_id()) {}

bool UiThreadCalls::Call(const std::function<void()>& function) {
    if (std::this_thread::get_id() == uiThread_) {
        if (calledOff_) return false;  // written on this thread only
        function();
        return true;
    }
    Request request{&function};
    std::unique_lock<std::mutex> lock(mutex_);
    if (calledOff_) return false;
    queue_.push_back(&request);
    QMetaObject::invokeMethod(this, "RunQueued", Qt::QueuedConnection);
    finished_.wait(lock, [&] { return request.done || calledOff_; });
    return request.done;
}

void UiThreadCalls::RunQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    // One event can drain several requests; the events posted for the others then find the queue
    // empty.
    while (!queue_.empty() && !calledOff_) {
        Request* request = queue_.front();
        queue_.pop_front();
        // The caller waits until `done`, so the request stays valid meanwhile.
        lock.unlock();
        (*request->function)();
        lock.lock();
        request->done = true;
        finished_.notify_all();
    }
}

void UiThreadCalls::CallOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    calledOff_ = true;
    queue_.clear();
    finished_.notify_all();
}

int UiThreadPrompter::Show(const std::string& text, const std::string& caption,
                           PromptButtons buttons, PromptIcon icon) {
    int answer = buttons == PromptButtons::Ok ? kAnswerOk : kAnswerCancel;
    if (inner_ == nullptr) return answer;
    calls_->Call([&] { answer = inner_->Show(text, caption, buttons, icon); });
    return answer;
}

}  // namespace vellox
