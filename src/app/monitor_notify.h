#pragma once
// The service manager's notification socket ($NOTIFY_SOCKET): READY=1 once
// capture is active, WATCHDOG=1 while the capture loop beats, STOPPING=1 at
// the end. Without the variable nothing is sent.
#include <string>

namespace vellox {

// One datagram with `state` ("READY=1", ...); false when there is no socket
// or the send failed.
bool NotifyServiceManager(const std::string& state);

// Microseconds between two watchdog notifications the manager wants
// ($WATCHDOG_USEC, for this process); 0 when it wants none.
long long WatchdogMicros();

}  // namespace vellox
