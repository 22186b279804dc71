#pragma once
// The rules for TCP segments: refused connection attempts (port scans) and
// the byte patterns of the NetBus trojans.
#include <optional>
#include <string>

#include "engine/FrameRecords.h"
#include "engine/PendingSynList.h"
#include "engine/ReportTarget.h"

namespace vellox {

// Program-wide; never cleared while the program runs.
PendingSynList& PendingSyns();
// The endpoint named in the last port-scan report; empty (the text
// "INITIALIZED") until the first one.
extern std::optional<EndpointKey> LastReportedPeer;
std::string LastReportedPeerText();

void CheckPortScan(const TransportRecord& record, ReportTarget& target);
void CheckNetBus(const TransportRecord& record, ReportTarget& target);
// Feeds the scan tracker (ScanTracker.h), which reports scan records.
void TrackScans(const TransportRecord& record, ReportTarget& target);
// Feeds it the datagram an ICMP or ICMPv6 error of the station quotes.
void TrackRefusals(const TransportRecord& quoted, ReportTarget& target);

}  // namespace vellox
