#pragma once
// What the main window needs to run the monitor thread: its shared values,
// the settings reload before the start and the thread's body. The program
// binds the capture process (CaptureProcess); tests bind a fake monitor
// thread or the capture layer's own.
#include <atomic>
#include <cstdint>
#include <functional>

#include "capture/MonitorThread.h"
#include "platform/ManualResetEvent.h"

namespace vellox {

class ReportSink;

struct MonitorBinding {
    ManualResetEvent* stopEvent = nullptr;
    std::atomic<std::int32_t>* buffersFree = nullptr;
    std::atomic<std::uint32_t>* packetsProcessed = nullptr;
    // Frames the capture lost, as its process last said; unbound, the
    // capture runs in this process and says so itself.
    std::atomic<std::uint64_t>* framesDropped = nullptr;
    // Reports the capture process had no room for, as it last said.
    std::atomic<std::uint64_t>* reportsLost = nullptr;
    std::function<void()> reloadSettings;         // on the user-interface thread, before the start
    std::function<int(MonitorHost&)> threadBody;  // runs on the monitor thread; none: no monitor
    // Instead of threadBody: the thread carries a capture process's output.
    // Its attacks arrive as events for `display` (the window's lines, tray and
    // dialogs); the log file and the event outputs are the process's own.
    std::function<int(MonitorHost&, ReportSink& display)> processBody;
    // After the Options sheet: the monitor reads its settings again.
    std::function<void()> settingsChanged;
    // The capture layer's own handshake, when bound: prepare before the start;
    // at the close, requestStop says whether to wait and stopAcknowledged ends
    // the wait, so a stop asked while the monitor still starts is not lost.
    // Unbound, the window uses the stop event alone.
    std::function<void()> prepare;
    std::function<bool()> requestStop;
    std::function<bool()> stopAcknowledged;

    bool HasMonitor() const { return threadBody || processBody; }
};

}  // namespace vellox
