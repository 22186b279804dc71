#pragma once
// The monitor thread: banner, driver start-up and the receive loop, until the
// stop event ends it.
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/ReportTarget.h"
#include "platform/ManualResetEvent.h"
#include "platform/OperatingSystem.h"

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
// waits for a monitor that never started receiving; only a stop requested
// before the thread reached its start-up is acknowledged (reset) when the
// thread ends, so that the window waiting for it goes on.
extern ManualResetEvent StopEvent;
// Number of receive buffers whose read is still waiting for a frame (0..15).
extern std::atomic<std::int32_t> BuffersFree;

// How often the watched interface went away while the monitor captured.
extern std::atomic<std::uint64_t> InterfaceLosses;

// The thread's body; returns its exit code (0, or -1 when networking cannot start).
int MonitorThread(MonitorHost& host);
// Operating-system check, then the driver start-up and the receive loop.
void StartMonitor(const std::string& adapterKey, ReportTarget& target);

// The close handshake, window side. Before the thread starts: PrepareMonitor
// (StopEvent not signalled, no stop requested). At the close:
//   if (RequestMonitorStop()) wait, serving the log window, until MonitorStopAcknowledged().
// RequestMonitorStop sets StopEvent and remembers the request, so that a monitor
// still starting stops instead of going on to receive; it returns whether the
// monitor was receiving (StopEvent not signalled), that is, whether to wait.
void PrepareMonitor();
bool RequestMonitorStop();
// True once the receive loop has acknowledged the stop (reset StopEvent), or the
// thread has ended: a close never waits for a monitor that never received.
bool MonitorStopAcknowledged();
// Whether the receive loop ever ran in this run, and whether the thread has ended.
bool MonitorEverReceived();
bool MonitorEnded();
// True when the monitor had lost its interface and not got it back when it
// ended: it could not capture any more.
bool MonitorCaptureLost();

// Whether the monitor follows its interface (a live interface, not a capture
// file): changes said, a new hardware address taken, an interface that went
// away waited for. Off until set; set before the thread starts.
void SetInterfaceFollowing(bool follow);

// The operating-system check (QueryOperatingSystem unless a test puts its own in).
using OperatingSystemCheck = OsFamily (*)();
void SetOperatingSystemCheck(OperatingSystemCheck check);

}  // namespace vellox
