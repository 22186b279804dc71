#pragma once
// The monitor thread: banner, driver start-up and the receive loop, until the
// stop event ends it.
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/ReportTarget.h"
#include "platform/ManualResetEvent.h"

namespace vellox {

// What the monitor thread needs of the main window.
class MonitorHost {
public:
    virtual ~MonitorHost() = default;
    // The adapter key as read when the window was created.
    virtual std::string AdapterKey() = 0;
    virtual ReportTarget& Reports() = 0;
};

// Signalled: the monitor is not receiving, or a stop is requested. The main
// window creates it not signalled before it starts the thread; the receive
// loop resets it as its acknowledgement of a stop. Every path on which the
// thread ends without a receive loop leaves it signalled, so a close never
// waits for a monitor that never started receiving.
extern ManualResetEvent StopEvent;
// Number of receive buffers whose read is still waiting for a frame (0..15).
extern std::atomic<std::int32_t> BuffersFree;

// The thread's body; returns its exit code (0, or -1 when networking cannot start).
int MonitorThread(MonitorHost& host);

}  // namespace vellox
