// The engine's scan tracker: fed by DispatchFrame, its records reported
// through ShowAttackEvent.
#include <atomic>

#include "engine/AttackReport.h"
#include "engine/DetectionSettings.h"
#include "engine/EngineServices.h"
#include "engine/ScanTracker.h"
#include "engine/TcpFlags.h"
#include "engine/TcpRules.h"

namespace vellox {
namespace {

std::atomic<bool> engineScansOn{true};

AttackType TypeOfScan(const ScanSummary& scan) {
    // A UDP scan is one whatever it covers; its detail tells a sweep.
    if (scan.kind == ScanKind::Udp) return AttackUdpScan;
    if (scan.kind == ScanKind::IpProtocol) return AttackIpProtocolScan;
    if (scan.kind == ScanKind::Sctp) return AttackSctpScan;
    if (scan.sweep) return AttackPortSweep;
    switch (scan.kind) {
        case ScanKind::Syn: return scan.connect ? AttackConnectScan : AttackSynScan;
        case ScanKind::Ack: return AttackAckScan;
        default: return AttackStealthScan;
    }
}

// The frame's own arrival time, as the driver stamped it; the tracker keeps
// its clock going forward should the system's be set back.
std::int64_t FrameMilliseconds(const TransportRecord& r) {
    return r.frameTimeMicros != 0 ? r.frameTimeMicros / 1000
                                  : static_cast<std::int64_t>(EngineWallTime()) * 1000;
}

void ReportScan(const ScanSummary& scan, ReportTarget& target) {
    AttackEvent event;
    event.type = TypeOfScan(scan);
    event.direction = Incoming;
    event.protocol = scan.kind == ScanKind::Udp          ? ProtoUdp
                     : scan.kind == ScanKind::IpProtocol ? ProtoOther
                     : scan.kind == ScanKind::Sctp       ? ProtoOther
                                                         : ProtoTcp;
    // The time of the frames that tell the scan (a capture file's own).
    event.frameTimeMicros = scan.recordMs * 1000;
    event.sourceAddress = scan.source;
    if (!scan.stations.empty()) event.destinationAddress = scan.stations.front();
    event.destinationPort = scan.lowestPort;
    event.scanDetail = ScanDetailText(scan);
    ShowAttackEvent(event, target);
}

}  // namespace

ScanTracker& EngineScans() {
    static ScanTracker tracker(&ReportScan);
    return tracker;
}

void EnableEngineScans(bool on) { engineScansOn.store(on, std::memory_order_relaxed); }

ScanSettings EngineScanSettings() {
    return {ScanWindowMilliseconds(), ScanPortThreshold(), ScanAddressThreshold()};
}

void TrackScans(const TransportRecord& r, ReportTarget& target) {
    constexpr std::uint8_t kSyn = kFlagSyn, kRst = kFlagRst, kAck = kFlagAck;
    // Only requests and other segments without ACK from outside, and the
    // station's resets and acceptances, are looked at; everything else is
    // a connection's traffic.
    const bool probe = r.direction == Incoming && (r.tcpFlags & (kAck | kRst)) == 0;
    const bool answer = r.direction == Outgoing &&
                        ((r.tcpFlags & kRst) || (r.tcpFlags & (kSyn | kAck)) == (kSyn | kAck));
    if ((!probe && !answer) || !engineScansOn.load(std::memory_order_relaxed)) return;
    const std::int64_t nowMs = FrameMilliseconds(r);
    const ScanSettings settings = EngineScanSettings();
    ScanTracker& tracker = EngineScans();
    tracker.Expire(nowMs, settings, target);
    tracker.Segment(r, nowMs, settings, target);
}

void TrackRefusals(const TransportRecord& quoted, ReportTarget& target) {
    if (!engineScansOn.load(std::memory_order_relaxed)) return;
    const std::int64_t nowMs = FrameMilliseconds(quoted);
    const ScanSettings settings = EngineScanSettings();
    ScanTracker& tracker = EngineScans();
    tracker.Expire(nowMs, settings, target);
    tracker.Refusal(quoted, nowMs, settings, target);
}

}  // namespace vellox
