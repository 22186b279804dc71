#include "pages/UiThreadCalls.h"

#include <QMetaObject>

namespace vellox {

struct UiThreadCalls::Request {
    const std::function<void()>* function;
    bool done = false;
};

UiThreadCalls::UiThreadCalls(QObject* context)
    : context_(context), uiThread_(std::this_thread::get_id()) {}

bool UiThreadCalls::Call(const std::function<void()>& function) {
    if (std::this_thread::get_id() == uiThread_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (calledOff_) return false;
        }
        function();
        return true;
    }
    Request request{&function};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calledOff_) return false;
    }
    QMetaObject::invokeMethod(
        context_,
        [this, &request] {
            {
                // Once called off the caller may be gone with its request.
                std::lock_guard<std::mutex> lock(mutex_);
                if (calledOff_) return;
            }
            (*request.function)();
            std::lock_guard<std::mutex> lock(mutex_);
            request.done = true;
            finished_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return request.done || calledOff_; });
    return request.done;
}

void UiThreadCalls::CallOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    calledOff_ = true;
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
