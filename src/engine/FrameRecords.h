#pragma once
// Fixed-size value records of one decoded frame, layer by layer. The link and
// IP records have room for a whole frame; the transport record points into
// what it was decoded from. Decoding allocates nothing.
#include <cstdint>

#include "platform/IpAddress.h"

namespace vellox {

// Room in every record's data area.
inline constexpr int kRecordDataSize = 1516;

enum Direction : std::int32_t {
    Incoming = 0,  // to the station
    Outgoing = 1,  // from the station (wins when both addresses are the station's)
    Foreign = 2,   // neither address is the station's
};

// From the type field, behind up to two VLAN tags.
enum FrameKind : std::int32_t {
    KindIp = 0,    // type field 0x0800
    KindArp = 1,   // 0x0806
    KindRarp = 2,  // 0x8035
    KindOther = 3,
    KindIpv6 = 4,  // 0x86DD
};

// Not the IP protocol numbers; also the protocol argument of ShowAttack.
enum ProtocolCode : std::int32_t {
    ProtoTcp = 0,
    ProtoIcmp = 1,
    ProtoUdp = 2,
    ProtoOther = 3,
};

struct EthernetRecord {
    std::uint8_t sourceAddress[6];
    std::uint8_t destinationAddress[6];
    Direction direction;
    FrameKind frameKind;
    std::int32_t payloadLength;  // bytes after the header and its tags held in payload
    std::uint8_t payload[kRecordDataSize];
};

struct IpRecord {
    std::int32_t payloadLength;  // bytes after the IP headers, up to the datagram's end
    Direction direction;
    ProtocolCode protocol;
    IpAddress sourceAddress;
    IpAddress destinationAddress;
    std::uint8_t payload[kRecordDataSize];
};

// What an ICMP or ICMPv6 error the station sent says of the datagram it quotes.
enum IcmpRefusal : std::uint8_t {
    RefusalNone = 0,
    RefusalPortUnreachable,
    RefusalProhibited,  // administratively prohibited: a rejecting firewall
    RefusalHostUnreachable,
    RefusalProtocolUnreachable,  // ICMPv6: parameter problem, unknown next header
    RefusalAbort,                // an SCTP ABORT of the station's (no ICMP error)
};

// One TCP segment or UDP datagram: the input of every rule and of the report.
// For an ICMP or ICMPv6 error from the station (protocol ProtoIcmp) it is the
// datagram the error quotes, as that datagram came in: addresses and ports of
// the peer (source) and the station (destination), no data; for an SCTP
// ABORT of the station, the packet it answers in the same way.
struct TransportRecord {
    Direction direction;
    std::int32_t dataLength;
    IpAddress sourceAddress;
    IpAddress destinationAddress;
    std::int32_t sourcePort;
    std::int32_t destinationPort;
    // The transport data where it lies, in the frame or the reassembled
    // datagram the record was decoded from (nothing is copied): valid while
    // that is. Null for a refusal, which has no data.
    const std::uint8_t* data;
    std::uint8_t tcpFlags;  // 0 for UDP
    // Of a refusal only: the quoted datagram's IP protocol number, whether
    // its TCP flags were quoted (tcpFlags), and what the refusal says.
    std::uint8_t quotedProtocol;
    bool flagsQuoted;
    IcmpRefusal refusal;
    // When the frame arrived, microseconds since the epoch (UTC); 0 when the
    // driver did not say, and the report then takes the engine's clock.
    std::int64_t frameTimeMicros;
};

}  // namespace vellox
