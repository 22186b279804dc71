/*
 * Matches TCP segments against two rules and hands each hit to ShowAttack. The port-scan rule
 * spans segments: an incoming connection request waits in the shared pending list until a later
 * segment settles it, and a reset from the station can turn it into a report. It therefore depends
 * on seeing segments in capture order. The NetBus rule looks at one payload and keeps no state.
 */
#include "engine/TcpRules.h"

#include <cstring>

#include "engine/AttackReport.h"
#include "engine/DetectionSettings.h"
#include "engine/TcpFlags.h"

namespace vellox {
namespace {

constexpr std::uint8_t kFlagsRstAck = kFlagRst | kFlagAck;

// A connection request as stacks send it: SYN without ACK, RST or FIN. ECE
// and CWR (an ECN-capable connect), PSH and URG do not change what it is.
bool IsConnectionRequest(std::uint8_t flags) {
    // With the mask 0x17, SYN+PSH (0x0A) leaves 0x02 and passes, while SYN+ACK (0x12) leaves 0x12
    // and fails.
    return (flags & (kFlagSyn | kFlagAck | kFlagRst | kFlagFin)) == kFlagSyn;
}

constexpr std::uint8_t kNetBus2PatternA[12] = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7,
                                               0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
constexpr std::uint8_t kNetBus2PatternB[8] = {0x05, 0x00, 0x41, 0x0C, 0x6B, 0x1F, 0x5D, 0x28};
constexpr char kNetBus1Banner[6] = {'N', 'e', 't', 'B', 'u', 's'};

bool IsSafePort(const DetectionSettings& settings, int port) {
    // A zero slot ends the list, so entries must be packed from the front.
    for (int i = 0; i < kSafePortSlots && settings.safePorts[i] != 0; ++i) {
        if (settings.safePorts[i] == port) return true;
    }
    return false;
}

}  // namespace

PendingSynList& PendingSyns() {
    static PendingSynList list;
    return list;
}

std::optional<EndpointKey> LastReportedPeer;

std::string LastReportedPeerText() {
    return LastReportedPeer ? EndpointText(*LastReportedPeer) : "INITIALIZED";
}

void CheckPortScan(const TransportRecord& r, ReportTarget& target) {
    PendingSynList& pending = PendingSyns();
    if (IsConnectionRequest(r.tcpFlags) && r.direction == Incoming) {
        pending.Append(MakeEndpointKey(r.sourceAddress, r.sourcePort));
        return;
    }
    if (r.tcpFlags == kFlagsRstAck && r.direction == Outgoing) {
        EndpointKey peer = MakeEndpointKey(r.destinationAddress, r.destinationPort);
        // The request is taken out before the two checks below, so a refusal they suppress uses it
        // up as well.
        if (!pending.RemoveFirst(peer)) return;
        if (LastReportedPeer && peer == *LastReportedPeer) return;
        // The safe ports are needed only here, so the snapshot is taken only here.
        if (IsSafePort(GetDetectionSettings(false), r.sourcePort)) return;
        ShowAttack(AttackPortScan, r, ProtoTcp, false, target);
        LastReportedPeer = peer;
        return;
    }
    // Any other segment settles the attempt. The peer may be its source or its destination,
    // depending on direction, so both ends are tried.
    pending.RemoveFirst(MakeEndpointKey(r.sourceAddress, r.sourcePort));
    pending.RemoveFirst(MakeEndpointKey(r.destinationAddress, r.destinationPort));
}

void CheckNetBus(const TransportRecord& r, ReportTarget& target) {
    // Each length test runs before its memcmp and covers offset plus pattern (here 16 + 12 = 28,
    // within 32), so no compare reads past the payload.
    if (r.dataLength >= 32 &&
        std::memcmp(r.data + 16, kNetBus2PatternA, sizeof kNetBus2PatternA) == 0) {
        ShowAttack(AttackNetBus2Pro, r, ProtoTcp, false, target);
    } else if (r.dataLength >= 16 &&
               std::memcmp(r.data + 8, kNetBus2PatternB, sizeof kNetBus2PatternB) == 0) {
        ShowAttack(AttackNetBus2Pro, r, ProtoTcp, true, target);
    } else if (r.dataLength >= 6 && r.dataLength <= 14 &&
               std::memcmp(r.data, kNetBus1Banner, sizeof kNetBus1Banner) == 0) {
        ShowAttack(AttackNetBus1x, r, ProtoTcp, true, target);
    }
}

}  // namespace vellox
