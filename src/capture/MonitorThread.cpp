#include "capture/MonitorThread.h"

#include <memory>
#include <mutex>
#include <optional>

#include "capture/CaptureFailureWords.h"
#include "capture/InterfaceFollower.h"
#include "capture/MonitorState.h"
#include "capture/PacketRequests.h"
#include "capture/ReceiveLoop.h"
#include "platform/CaptureRight.h"
#include "platform/VersionBanner.h"

namespace vellox {

ManualResetEvent StopEvent;
std::atomic<std::int32_t> BuffersFree{0};
std::atomic<std::uint64_t> InterfaceLosses{0};

namespace {

// Orders a stop request against the loop's step into receiving.
std::mutex handshakeMutex;
bool stopRequested = false;
std::atomic<bool> everReceived{false};
std::atomic<bool> ended{false};
std::atomic<bool> captureLost{false};
std::atomic<bool> followInterface{false};
std::atomic<OperatingSystemCheck> operatingSystemCheck{&QueryOperatingSystem};

}  // namespace

void PrepareMonitor() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    StopEvent.Reset();
    stopRequested = false;
    everReceived = false;
    ended = false;
    captureLost = false;
}

bool RequestMonitorStop() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    bool receiving = !StopEvent.IsSet();
    stopRequested = true;
    StopEvent.Set();
    return receiving;
}

bool MonitorStopAcknowledged() { return ended.load() || !StopEvent.IsSet(); }

bool MonitorEverReceived() { return everReceived.load(); }

bool MonitorEnded() { return ended.load(); }

bool MonitorCaptureLost() { return captureLost.load(); }

void SetInterfaceFollowing(bool follow) { followInterface = follow; }

void MarkMonitorReceiving() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    everReceived = true;
    if (!stopRequested) StopEvent.Reset();
}

void AcknowledgeMonitorStop() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    stopRequested = false;
    StopEvent.Reset();
}

void SetOperatingSystemCheck(OperatingSystemCheck check) {
    operatingSystemCheck.store(check ? check : &QueryOperatingSystem);
}

namespace {

bool StopWasRequested() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    return stopRequested;
}

// Not receiving while the interface is away: a window closing then need not wait.
void NoteNotReceiving() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    StopEvent.Set();
}

// The driver's start-up and receive loop; an interface that goes away is
// waited for and captured again once it is back and up, until a stop.
void Capture(const std::string& adapterKey, ReportTarget& target) {
    std::unique_ptr<InterfaceFollower> follower;
    if (followInterface.load()) follower = std::make_unique<InterfaceFollower>(adapterKey, target);
    int result = StartDriver(adapterKey, target);
    // A start-up that failed is followed by what is wrong, in the system's terms.
    if (result == -1 && follower) target.AddLine(CaptureFailureWords(adapterKey));
    while (result != 0 && follower) {
        // An interface that is back is enough after a loss; after a start-up
        // that failed on it as it is, only a change can help.
        std::optional<std::uint64_t> since;
        if (result != kReceiveInterfaceLost) since = follower->Changes();
        if (result == kReceiveInterfaceLost) {
            InterfaceLosses.fetch_add(1);
            target.AddLine("The interface " + adapterKey +
                           " disappeared; waiting for it to come back");
        } else if (!MonitorEverReceived()) {
            return;  // a start-up that failed at the first try stays final
        }
        captureLost = true;
        NoteNotReceiving();
        if (!follower->WaitUntilBack(since, &StopWasRequested)) return;
        target.AddLine("The interface " + adapterKey + " is back; capturing again");
        RaiseCaptureRight();
        captureLost = false;
        result = StartDriver(adapterKey, target);
        if (result == -1) target.AddLine(CaptureFailureWords(adapterKey));
    }
    if (result == kReceiveInterfaceLost) {
        captureLost = true;
        NoteNotReceiving();
    }
}

}  // namespace

void StartMonitor(const std::string& adapterKey, ReportTarget& target) {
    {
        // Signalled already: the window asked for a stop before the thread got
        // here. Remember it, so that it is acknowledged however the start ends.
        std::lock_guard<std::mutex> lock(handshakeMutex);
        if (StopEvent.IsSet()) stopRequested = true;
        StopEvent.Set();  // not receiving yet
    }
    const OsFamily family = operatingSystemCheck.load()();
    switch (family) {
        case OsFamily::NoCapture:
            target.AddLine("Network monitoring is not available under Windows NT");
            target.AddLine(OperatingSystemWords(family));
            return;
        case OsFamily::Capture:
            Capture(adapterKey, target);
            return;
        case OsFamily::Other:
            target.AddLine("Vellox runs only on Win9x");
            target.AddLine(OperatingSystemWords(family));
            return;
    }
}

int MonitorThread(MonitorHost& host) {
    const std::string adapterKey = host.AdapterKey();
    ReportTarget& target = host.Reports();
    target.AddLine(kVersionBanner);
    target.AddLine("Back Orifice and NetBus protection.");
    target.AddLine("");
    // POSIX sockets need no start, so the socket library cannot fail here.
    StartMonitor(adapterKey, target);
    {
        // A stop the loop never saw (the start-up failed or was refused) is
        // acknowledged here, so that a window waiting for the reset goes on.
        std::lock_guard<std::mutex> lock(handshakeMutex);
        if (stopRequested) StopEvent.Reset();
        stopRequested = false;
    }
    ended = true;
    return 0;
}

}  // namespace vellox
