#pragma once
// The rules for TCP segments: refused connection attempts (port scans) and
// the byte patterns of the NetBus trojans.
#include "engine/FrameRecords.h"
#include "engine/PendingSynList.h"
#include "engine/ReportTarget.h"

namespace vellox {

// Program-wide; never cleared while the program runs.
PendingSynList& PendingSyns();
// The endpoint named in the last port-scan report; kNoReportedPeer (the text
// "INITIALIZED") until the first one.
inline constexpr EndpointKey kNoReportedPeer = ~EndpointKey{0};
extern EndpointKey LastReportedPeer;
std::string LastReportedPeerText();

void CheckPortScan(const TransportRecord& record, ReportTarget& target);
void CheckNetBus(const TransportRecord& record, ReportTarget& target);

}  // namespace vellox
