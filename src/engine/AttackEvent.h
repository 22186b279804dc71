#pragma once
// One detected attack as a value: the rules produce it once, and every output
// (log window, vellox.log, tray, dialogs, machine-readable event streams)
// renders it from the same fields.
#include <cstdint>
#include <string>

#include "engine/FrameRecords.h"
#include "platform/IpAddress.h"

namespace vellox {

enum AttackType : std::int32_t {
    AttackNetBus1x = 0,
    AttackNetBus2Pro = 1,
    AttackBackOrifice = 2,
    AttackPortScan = 3,
    // Scan records of the scan tracker (ScanTracker.h).
    AttackSynScan = 4,
    AttackStealthScan = 5,
    AttackAckScan = 6,
    AttackPortSweep = 7,
    AttackUdpScan = 8,
    AttackIpProtocolScan = 9,
    AttackSctpScan = 10,
    AttackConnectScan = 11,
};

// The last type; a new one goes before this line and moves it.
inline constexpr AttackType kLastAttackType = AttackConnectScan;

inline bool IsScanRecord(std::int32_t type) {
    return type >= AttackSynScan && type <= kLastAttackType;
}

struct AttackEvent {
    AttackType type = AttackPortScan;
    Direction direction = Foreign;
    ProtocolCode protocol = ProtoTcp;
    bool infected = false;  // the station itself runs the trojan
    // When the frame that completed the attack arrived (a capture file's own
    // time when replaying), microseconds since the epoch, UTC.
    std::int64_t frameTimeMicros = 0;
    // The frame's number among those the engine was handed in this run,
    // from 1 (a capture file's frame number when replaying); 0: unknown.
    std::uint64_t frameNumber = 0;
    IpAddress sourceAddress;
    IpAddress destinationAddress;
    std::int32_t sourcePort = 0;
    std::int32_t destinationPort = 0;
    // The attacker's host name once looked up, already made safe to print;
    // empty when there is none.
    std::string hackerName;
    // A scan record's account of the scan (ports, addresses, kind, rate),
    // shown after "Ports: "; empty for every other report.
    std::string scanDetail;

    // The remote side: the destination of an outgoing frame, else the source.
    const IpAddress& HackerAddress() const {
        return direction == Outgoing ? destinationAddress : sourceAddress;
    }
};

}  // namespace vellox
