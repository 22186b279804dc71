#pragma once
// What the main window needs to run the monitor thread: its shared values,
// the settings reload before the start and the thread's body. The program
// binds the capture layer's own; tests bind a fake monitor.
#include <atomic>
#include <cstdint>
#include <functional>

#include "capture/MonitorThread.h"
#include "platform/ManualResetEvent.h"

namespace vellox {

struct MonitorBinding {
    ManualResetEvent* stopEvent = nullptr;
    std::atomic<std::int32_t>* buffersFree = nullptr;
    std::atomic<std::uint32_t>* packetsProcessed = nullptr;
    std::function<void()> reloadSettings;         // on the user-interface thread, before the start
    std::function<int(MonitorHost&)> threadBody;  // runs on the monitor thread; none: no monitor
    // The capture layer's own handshake, when bound: prepare before the start;
    // at the close, requestStop says whether to wait and stopAcknowledged ends
    // the wait, so a stop asked while the monitor still starts is not lost.
    // Unbound, the window uses the stop event alone.
    std::function<void()> prepare;
    std::function<bool()> requestStop;
    std::function<bool()> stopAcknowledged;
};

}  // namespace vellox
