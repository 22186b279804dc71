/*
 * Call queues a pointer to a request on its own stack, wakes the notifier and sleeps; RunQueued
 * takes requests in order, runs them and marks them done. The request stays valid because its
 * caller cannot return before that mark.
 */
#include "shell/UiCallQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <cstdint>

namespace vellox {

UiCallQueue::UiCallQueue(QObject* parent)
    : QObject(parent),
      uiThread_(std::this_thread::get_id()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ >= 0) {
        notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &UiCallQueue::RunQueued);
    }
}

UiCallQueue::~UiCallQueue() {
    // Deleted before the close, so the notifier never watches a closed descriptor.
    delete notifier_;
    if (wakeFd_ >= 0) close(wakeFd_);
}

void UiCallQueue::Call(const std::function<void()>& function) {
    // Waiting here would never end, since this same thread has to empty the queue.
    if (std::this_thread::get_id() == uiThread_) {
        function();
        return;
    }
    if (wakeFd_ < 0) {
        // No eventfd to be had: Qt's own blocking call does the same work.
        QMetaObject::invokeMethod(
            this, [&function] { function(); }, Qt::BlockingQueuedConnection);
        return;
    }
    Request request{&function};
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&request);
    const std::uint64_t one = 1;
    // The counter only wakes the notifier; a full counter still wakes it.
    (void)!write(wakeFd_, &one, sizeof one);
    // The wait releases the mutex for RunQueued; the condition sends back callers woken for
    // another's request.
    finished_.wait(lock, [&] { return request.done; });
}

void UiCallQueue::RunQueued() {
    std::uint64_t count = 0;
    (void)!read(wakeFd_, &count, sizeof count);
    // One read clears the count of several calls, so the loop runs until the queue is empty.
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
            request = queue_.front();
            queue_.pop_front();
        }
        (*request->function)();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The last touch of the request: once the lock is released its caller may return and
            // end its life.
            request->done = true;
        }
        finished_.notify_all();
    }
}

}  // namespace vellox
