#include "capture/MonitorThread.h"

#include <mutex>

#include "capture/MonitorState.h"
#include "capture/PacketRequests.h"
#include "platform/VersionBanner.h"

namespace vellox {

ManualResetEvent StopEvent;
std::atomic<std::int32_t> BuffersFree{0};

namespace {

// Orders a stop request against the loop's step into receiving.
std::mutex handshakeMutex;
bool stopRequested = false;
std::atomic<bool> everReceived{false};
std::atomic<bool> ended{false};
std::atomic<OperatingSystemCheck> operatingSystemCheck{&QueryOperatingSystem};

}  // namespace

void PrepareMonitor() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    StopEvent.Reset();
    stopRequested = false;
    everReceived = false;
    ended = false;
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

void StartMonitor(const std::string& adapterKey, ReportTarget& target) {
    {
        // Signalled already: the window asked for a stop before the thread got
        // here. Remember it, so that it is acknowledged however the start ends.
        std::lock_guard<std::mutex> lock(handshakeMutex);
        if (StopEvent.IsSet()) stopRequested = true;
        StopEvent.Set();  // not receiving yet
    }
    switch (operatingSystemCheck.load()()) {
        case OsFamily::NoCapture:
            target.AddLine("Network monitoring is not available under Windows NT");
            return;
        case OsFamily::Capture:
            StartDriver(adapterKey, target);
            return;
        case OsFamily::Other:
            target.AddLine("Vellox runs only on Win9x");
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
