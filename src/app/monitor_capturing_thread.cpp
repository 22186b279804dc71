#include "monitor_capturing_thread.h"

#include "capture/PacketRequests.h"
#include "monitor_rights.h"

namespace vellox {

namespace {

// Kept permitted, so that an interface that comes back can be opened again.
void LowerRightOnCapturingThread() { LowerCaptureRight(); }

}  // namespace

CapturingThread::CapturingThread(std::function<void()> atEnd) {
    SetCaptureActivatedHook(&LowerRightOnCapturingThread);
    thread_ = std::thread([future = host_.get_future(), atEnd = std::move(atEnd)]() mutable {
        MonitorHost* host = future.get();
        if (host == nullptr) return;
        MonitorThread(*host);
        DropCaptureRight();  // whatever the capture left held
        if (atEnd) atEnd();
    });
    DropCaptureRight();
}

CapturingThread::~CapturingThread() {
    if (!handed_) host_.set_value(nullptr);
    Join();
}

void CapturingThread::Run(MonitorHost& host) {
    handed_ = true;
    host_.set_value(&host);
}

void CapturingThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vellox
