#include "engine/FrameDecoding.h"

#include <algorithm>
#include <cstring>

namespace vellox {
namespace {

constexpr int kEthernetHeaderLength = 14;
constexpr int kCookedHeaderLength = 16;
constexpr int kCooked2HeaderLength = 20;
constexpr int kVlanTagLength = 4;
constexpr int kMaxVlanTags = 2;
constexpr int kMinIpHeaderLength = 20;
constexpr int kIpv6HeaderLength = 40;
constexpr int kMinTcpHeaderLength = 20;
constexpr int kUdpHeaderLength = 8;

constexpr std::uint16_t kTypeIpv4 = 0x0800;
constexpr std::uint16_t kTypeIpv6 = 0x86DD;

// Packet types of the cooked header.
constexpr int kPacketToHost = 0;
constexpr int kPacketOutgoing = 4;

// IPv6 next-header values the walk passes through.
constexpr std::uint8_t kHopByHop = 0;
constexpr std::uint8_t kRouting = 43;
constexpr std::uint8_t kFragmentHeader = 44;
constexpr std::uint8_t kDestinationOptions = 60;

// Reads byte by byte, so neither host byte order nor alignment matters. There is no bounds check:
// callers first make sure that both bytes exist.
std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    // The first byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

bool IsVlanTag(std::uint16_t type) { return type == 0x8100 || type == 0x88A8; }

FrameKind KindOfType(std::uint16_t type) {
    switch (type) {
        case kTypeIpv4:
            return KindIp;
        case 0x0806:
            return KindArp;
        case 0x8035:
            return KindRarp;
        case kTypeIpv6:
            return KindIpv6;
        default:
            return KindOther;
    }
}

ProtocolCode CodeOfProtocol(std::uint8_t protocol) {
    switch (protocol) {
        case 6:
            return ProtoTcp;
        case 1:
        case 58:  // ICMPv6
            return ProtoIcmp;
        case 17:
            return ProtoUdp;
        default:
            return ProtoOther;
    }
}

// Where the network layer of a frame lies and what the link layer says of it.
struct LinkLayer {
    int offset = 0;          // of the IP header
    std::uint16_t type = 0;  // Ethernet type of what is at offset
    Direction direction = Foreign;
};

// Skips up to two VLAN tags. `offset` is just past the type field that held
// `type`; a third tag, or one cut off, leaves the tag type (not IP) behind.
void SkipVlanTags(const std::uint8_t* frame, int length, int& offset, std::uint16_t& type) {
    for (int tags = 0; IsVlanTag(type) && tags < kMaxVlanTags; ++tags) {
        if (offset + kVlanTagLength > length) return;
        // The two control bytes of the tag are passed over. With one tag behind an Ethernet
        // header, offset 14 reads the inner type at 16 and then becomes 18.
        type = ReadBigEndian16(frame + offset + 2);
        offset += kVlanTagLength;
    }
}

// The source is compared last so that Outgoing wins when both addresses match. Foreign also stands
// for "not known yet" while the station's address is missing, and DirectionOf can then still
// decide by IP address.
Direction DirectionOfAddresses(const std::uint8_t* destination, const std::uint8_t* source) {
    Direction direction = Foreign;
    if (!StationAddressKnown) return direction;
    if (std::memcmp(destination, StationAddress, 6) == 0) direction = Incoming;
    if (std::memcmp(source, StationAddress, 6) == 0) direction = Outgoing;
    return direction;
}

// Broadcast, multicast and other hosts' packets carry other values and become Foreign, which
// leaves the decision to DirectionOf.
Direction DirectionOfPacketType(int packetType) {
    if (packetType == kPacketToHost) return Incoming;
    if (packetType == kPacketOutgoing) return Outgoing;
    return Foreign;
}

// Checks the fixed header's length before reading any of it. On success out.offset is never past
// `length`, so callers can subtract the two without going negative.
int LocateNetworkLayer(const std::uint8_t* frame, int length, LinkType link, LinkLayer& out) {
    if (frame == nullptr) return -1;
    switch (link) {
        case LinkType::Ethernet:
            if (length < kEthernetHeaderLength) return -1;
            out.type = ReadBigEndian16(frame + 12);
            out.offset = kEthernetHeaderLength;
            out.direction = DirectionOfAddresses(frame, frame + 6);
            break;
        case LinkType::LinuxCooked:
            if (length < kCookedHeaderLength) return -1;
            out.type = ReadBigEndian16(frame + 14);
            out.offset = kCookedHeaderLength;
            out.direction = DirectionOfPacketType(ReadBigEndian16(frame));
            break;
        case LinkType::LinuxCooked2:
            if (length < kCooked2HeaderLength) return -1;
            out.type = ReadBigEndian16(frame);
            out.offset = kCooked2HeaderLength;
            // This header keeps the packet type in a single byte, where the older cooked header
            // has a 16-bit field at its start.
            out.direction = DirectionOfPacketType(frame[10]);
            break;
        case LinkType::RawIp:
            if (length < 1) return -1;
            // There is no type field here, so the version nibble picks one. Anything but 6 is
            // called IPv4, and ParseIpv4Header then rejects it unless the nibble is 4.
            out.type = (frame[0] >> 4) == 6 ? kTypeIpv6 : kTypeIpv4;
            out.offset = 0;
            out.direction = Foreign;
            // Returns at once because a raw datagram has no type field and so no VLAN tags. Its
            // direction can come only from the station's IP addresses.
            return 0;
    }
    SkipVlanTags(frame, length, out.offset, out.type);
    return 0;
}

// The link layer's direction, or where it says nothing, the station's IP addresses'.
Direction DirectionOf(Direction linkDirection, const IpAddress& source,
                      const IpAddress& destination) {
    // The link layer's verdict stands when it has one; the IP addresses are consulted for Foreign
    // alone. As with the hardware addresses, the source is tested last so that Outgoing wins.
    if (linkDirection != Foreign || !HaveStationIpAddresses()) return linkDirection;
    Direction direction = Foreign;
    if (IsStationIpAddress(destination)) direction = Incoming;
    if (IsStationIpAddress(source)) direction = Outgoing;
    return direction;
}

// The network layer of a datagram, read in place: the record decoders and the
// dispatch path share it.
struct IpHeader {
    // For IPv6 this includes the extension headers that were walked, a fragment header among them.
    int headerLength = 0;   // up to the transport header (or the fragmentable part)
    int payloadLength = 0;  // from there to the datagram's end
    std::uint8_t protocolNumber = 0;
    IpAddress sourceAddress;
    IpAddress destinationAddress;
    bool ipv6 = false;
    bool fragment = false;  // a piece of a larger datagram
    bool moreFragments = false;
    int fragmentOffset = 0;  // bytes
    std::uint32_t identification = 0;
};

// Walks IPv6 extension headers from `next` at `offset` to `end`. Each header
// moves on by at least eight bytes, so the walk ends within the datagram.
int WalkIpv6Headers(const std::uint8_t* datagram, int end, std::uint8_t next, int offset,
                    bool fragmentAllowed, IpHeader& out) {
    for (;;) {
        if (next == kHopByHop || next == kRouting || next == kDestinationOptions) {
            if (offset + 2 > end) return -1;
            // The length byte counts 8-byte units beyond the first: 0 means 8 bytes, 2 means 24.
            // The check above covers the two bytes read here, the one below the whole header.
            const int length = (datagram[offset + 1] + 1) * 8;
            if (offset + length > end) return -1;
            next = datagram[offset];
            offset += length;
        } else if (next == kFragmentHeader) {
            // Just one fragment header is accepted per walk, and none in a datagram that has
            // already been reassembled.
            if (!fragmentAllowed || offset + 8 > end) return -1;
            fragmentAllowed = false;
            const std::uint16_t field = ReadBigEndian16(datagram + offset + 2);
            // The upper 13 bits count 8-byte units, so clearing the low three bits gives the
            // offset in bytes without a shift: 0x00B9 yields 184, with the low bit saying that
            // more follows.
            const int fragmentOffset = field & 0xFFF8;
            const bool more = (field & 1) != 0;
            const std::uint32_t identification = ReadBigEndian32(datagram + offset + 4);
            next = datagram[offset];
            offset += 8;
            if (fragmentOffset == 0 && !more) continue;  // an atomic fragment: the whole datagram
            out.fragment = true;
            out.moreFragments = more;
            out.fragmentOffset = fragmentOffset;
            out.identification = identification;
            // Leaves the loop, since what follows is only a piece and need not start with a
            // header. `next` is kept as the protocol number, and DecodeReassembled resumes the
            // walk from it.
            break;
        } else {
            break;
        }
    }
    out.protocolNumber = next;
    out.headerLength = offset;
    // Not negative, because each step above was checked against `end` before `offset` moved.
    out.payloadLength = end - offset;
    return 0;
}

int ParseIpv4Header(const std::uint8_t* header, int available, IpHeader& out) {
    if (available < kMinIpHeaderLength) return -1;
    if ((header[0] >> 4) != 4) return -1;
    // The low nibble counts 32-bit words: 0x45 gives 20 bytes, 0x4F the maximum of 60.
    const int headerLength = (header[0] & 0x0F) * 4;
    if (headerLength < kMinIpHeaderLength || headerLength > available) return -1;
    // The smaller of the two lengths wins. With a total length of 40 in a 60-byte Ethernet frame,
    // 46 bytes are available but the datagram ends at 40, so 6 bytes of padding are left out. A
    // total length below the header length, zero included, fails next.
    const int datagramEnd = std::min<int>(ReadBigEndian16(header + 2), available);
    if (datagramEnd < headerLength) return -1;
    const std::uint16_t fragmentField = ReadBigEndian16(header + 6);
    out.headerLength = headerLength;
    out.payloadLength = datagramEnd - headerLength;
    out.protocolNumber = header[9];
    std::uint32_t address;
    // The address is copied as it lies in the packet, in network byte order; memcpy also avoids an
    // unaligned read.
    std::memcpy(&address, header + 12, 4);
    out.sourceAddress.AssignV4(address);
    std::memcpy(&address, header + 16, 4);
    out.destinationAddress.AssignV4(address);
    out.ipv6 = false;
    out.moreFragments = (fragmentField & 0x2000) != 0;
    // The low 13 bits count 8-byte units: a field of 0x20B9 means more fragments follow and this
    // one starts at 185 * 8 = 1480.
    out.fragmentOffset = (fragmentField & 0x1FFF) * 8;
    // A first fragment has offset 0 and a last one has no more-fragments flag, so either sign
    // alone is enough.
    out.fragment = out.moreFragments || out.fragmentOffset != 0;
    out.identification = ReadBigEndian16(header + 4);
    return 0;
}

int ParseIpv6Header(const std::uint8_t* header, int available, IpHeader& out) {
    if (available < kIpv6HeaderLength) return -1;
    if ((header[0] >> 4) != 6) return -1;
    // The payload length field leaves out the 40 fixed bytes, hence the addition. Extension
    // headers are counted in it.
    const int datagramEnd =
        std::min<int>(kIpv6HeaderLength + ReadBigEndian16(header + 4), available);
    out.sourceAddress.AssignV6(header + 8);
    out.destinationAddress.AssignV6(header + 24);
    out.ipv6 = true;
    // The walk only ever raises this flag, so it has to be cleared beforehand.
    out.fragment = false;
    return WalkIpv6Headers(header, datagramEnd, header[6], kIpv6HeaderLength, true, out);
}

int ParseIpHeader(std::uint16_t type, const std::uint8_t* header, int available, IpHeader& out) {
    if (type == kTypeIpv4) return ParseIpv4Header(header, available, out);
    if (type == kTypeIpv6) return ParseIpv6Header(header, available, out);
    return -1;
}

// The transport header's length for `protocol` (TCP or UDP), or -1 when the
// segment is too short or its data offset does not fit.
int TransportHeaderLength(ProtocolCode protocol, const std::uint8_t* header, int available) {
    if (protocol == ProtoUdp) return available < kUdpHeaderLength ? -1 : kUdpHeaderLength;
    if (available < kMinTcpHeaderLength) return -1;
    // The upper nibble counts 32-bit words: 0x50 gives 20 bytes, 0x80 gives 32, of which 12 are
    // options.
    int headerLength = (header[12] >> 4) * 4;
    if (headerLength < kMinTcpHeaderLength || headerLength > available) return -1;
    return headerLength;
}

// Fills a transport record from the segment at `segment` (`available` bytes),
// or -1 when its header does not fit.
int FillTransport(Direction direction, const IpAddress& sourceAddress,
                  const IpAddress& destinationAddress, ProtocolCode protocol,
                  const std::uint8_t* segment, int available, TransportRecord& out) {
    const int headerLength = TransportHeaderLength(protocol, segment, available);
    if (headerLength < 0) return -1;
    out.direction = direction;
    out.dataLength = available - headerLength;
    out.sourceAddress = sourceAddress;
    out.destinationAddress = destinationAddress;
    out.sourcePort = ReadBigEndian16(segment);
    out.destinationPort = ReadBigEndian16(segment + 2);
    out.data = segment + headerLength;
    out.tcpFlags = protocol == ProtoTcp ? segment[13] : 0;
    out.frameTimeMicros = 0;
    out.quotedProtocol = 0;
    out.flagsQuoted = false;
    out.refusal = RefusalNone;
    return 0;
}

constexpr int kIcmpHeaderLength = 8;
constexpr std::uint8_t kIpProtocolTcp = 6;
constexpr std::uint8_t kIpProtocolUdp = 17;
constexpr std::uint8_t kIpProtocolSctp = 132;
constexpr int kSctpHeaderLength = 12;
constexpr std::uint8_t kSctpAbort = 6;

IcmpRefusal RefusalOf(bool ipv6, std::uint8_t type, std::uint8_t code) {
    if (!ipv6) {
        if (type != 3) return RefusalNone;  // destination unreachable
        switch (code) {
            case 0: case 1: return RefusalHostUnreachable;  // network, host
            case 2: return RefusalProtocolUnreachable;
            case 3: return RefusalPortUnreachable;
            case 9: case 10: case 13: return RefusalProhibited;
            default: return RefusalNone;
        }
    }
    if (type == 4 && code == 1) return RefusalProtocolUnreachable;  // unknown next header
    if (type != 1) return RefusalNone;  // destination unreachable
    switch (code) {
        case 0: case 3: return RefusalHostUnreachable;  // no route, address
        case 1: case 5: case 6: return RefusalProhibited;  // also policy and reject routes
        case 4: return RefusalPortUnreachable;
        default: return RefusalNone;
    }
}

// An unreachable error the station sent: the datagram it quotes (its IP
// header and at least the first 8 bytes after it) as the record, when that
// datagram came from the error's destination and was TCP or UDP, or of any
// protocol the station refused (no ports then).
int DecodeIcmpError(const IpHeader& outer, const std::uint8_t* message, int available,
                    TransportRecord& out) {
    if (available < kIcmpHeaderLength) return -1;
    const IcmpRefusal refusal = RefusalOf(outer.ipv6, message[0], message[1]);
    if (refusal == RefusalNone) return -1;
    IpHeader quoted;
    const std::uint8_t* inner = message + kIcmpHeaderLength;
    const int innerAvailable = available - kIcmpHeaderLength;
    if (ParseIpHeader(outer.ipv6 ? kTypeIpv6 : kTypeIpv4, inner, innerAvailable, quoted) != 0) {
        return -1;
    }
    if (quoted.fragmentOffset != 0 || !(quoted.sourceAddress == outer.destinationAddress)) {
        return -1;
    }
    const bool protocolRefused = refusal == RefusalProtocolUnreachable;
    if (!protocolRefused && quoted.protocolNumber != kIpProtocolTcp &&
        quoted.protocolNumber != kIpProtocolUdp) {
        return -1;
    }
    // Parsing cut the quoted length to what the error holds.
    const int transport = quoted.payloadLength;
    if (!protocolRefused && transport < 8) return -1;
    const std::uint8_t* segment = inner + quoted.headerLength;
    out.direction = Outgoing;
    out.dataLength = 0;
    out.data = nullptr;
    out.sourceAddress = quoted.sourceAddress;
    out.destinationAddress = quoted.destinationAddress;
    // SCTP refused by a station without it still names its ports.
    const bool ports = !protocolRefused || (quoted.protocolNumber == kIpProtocolSctp &&
                                            transport >= 4);
    out.sourcePort = ports ? ReadBigEndian16(segment) : 0;
    out.destinationPort = ports ? ReadBigEndian16(segment + 2) : 0;
    out.flagsQuoted = quoted.protocolNumber == kIpProtocolTcp && transport > 13;
    out.tcpFlags = out.flagsQuoted ? segment[13] : 0;
    out.frameTimeMicros = 0;
    out.quotedProtocol = quoted.protocolNumber;
    out.refusal = refusal;
    return 0;
}

// ip.protocol is not looked at: the caller picks DecodeTcp or DecodeUdp by it.
int DecodeLayer(ProtocolCode protocol, const IpRecord& ip, TransportRecord& out) {
    return FillTransport(ip.direction, ip.sourceAddress, ip.destinationAddress, protocol,
                         ip.payload, ip.payloadLength, out);
}

// An SCTP packet of the station whose first chunk is an ABORT: the packet it
// answers, as that came in.
int DecodeSctpAbort(const IpHeader& outer, const std::uint8_t* packet, int available,
                    TransportRecord& out) {
    if (available < kSctpHeaderLength + 4 || packet[kSctpHeaderLength] != kSctpAbort) return -1;
    out.direction = Outgoing;
    out.dataLength = 0;
    out.data = nullptr;
    out.sourceAddress = outer.destinationAddress;
    out.destinationAddress = outer.sourceAddress;
    out.sourcePort = ReadBigEndian16(packet + 2);
    out.destinationPort = ReadBigEndian16(packet);
    out.tcpFlags = 0;
    out.flagsQuoted = false;
    out.frameTimeMicros = 0;
    out.quotedProtocol = kIpProtocolSctp;
    out.refusal = RefusalAbort;
    return 0;
}

}  // namespace

int DecodeEthernet(const std::uint8_t* frame, int length, EthernetRecord& out) {
    LinkLayer link;
    if (LocateNetworkLayer(frame, length, LinkType::Ethernet, link) != 0) return -1;
    std::memcpy(out.destinationAddress, frame, 6);
    std::memcpy(out.sourceAddress, frame + 6, 6);
    out.direction = link.direction;
    out.frameKind = KindOfType(link.type);
    // Zero when the frame ends right after its header, which still counts as success here.
    out.payloadLength = std::min(length - link.offset, kRecordDataSize);
    std::memcpy(out.payload, frame + link.offset, static_cast<std::size_t>(out.payloadLength));
    return 0;
}

// `out` is written only after every check has passed. The payload always fits, being a part of the
// Ethernet record's payload, which has the same capacity.
int DecodeIp(const EthernetRecord& ethernet, IpRecord& out) {
    if (ethernet.frameKind != KindIp && ethernet.frameKind != KindIpv6) return -1;
    IpHeader header;
    const std::uint16_t type = ethernet.frameKind == KindIp ? kTypeIpv4 : kTypeIpv6;
    if (ParseIpHeader(type, ethernet.payload, ethernet.payloadLength, header) != 0) return -1;
    if (header.fragment) return -1;
    out.payloadLength = header.payloadLength;
    out.direction =
        DirectionOf(ethernet.direction, header.sourceAddress, header.destinationAddress);
    out.protocol = CodeOfProtocol(header.protocolNumber);
    out.sourceAddress = header.sourceAddress;
    out.destinationAddress = header.destinationAddress;
    std::memcpy(out.payload, ethernet.payload + header.headerLength,
                static_cast<std::size_t>(out.payloadLength));
    return 0;
}

int DecodeTcp(const IpRecord& ip, TransportRecord& out) { return DecodeLayer(ProtoTcp, ip, out); }

int DecodeUdp(const IpRecord& ip, TransportRecord& out) { return DecodeLayer(ProtoUdp, ip, out); }

int DecodeFrame(const std::uint8_t* frame, int length, LinkType linkType, TransportRecord& out,
                ProtocolCode& protocol, FragmentPiece& fragment) {
    LinkLayer link;
    if (LocateNetworkLayer(frame, length, linkType, link) != 0) return kDecodeDropped;
    if (link.type != kTypeIpv4 && link.type != kTypeIpv6) return kDecodeDropped;
    // Most frames seen in promiscuous mode are other stations' traffic: drop
    // them before the IP header when nothing else can name the station.
    if (link.direction == Foreign && !HaveStationIpAddresses()) return kDecodeDropped;
    const std::uint8_t* datagram = frame + link.offset;
    // What a record can hold, as DecodeEthernet cuts it.
    const int available = std::min(length - link.offset, kRecordDataSize);
    IpHeader header;
    if (ParseIpHeader(link.type, datagram, available, header) != 0) return kDecodeDropped;
    const Direction direction =
        DirectionOf(link.direction, header.sourceAddress, header.destinationAddress);
    if (direction == Foreign) return kDecodeDropped;
    if (header.fragment) {
        fragment.source = header.sourceAddress;
        fragment.destination = header.destinationAddress;
        fragment.identification = header.identification;
        fragment.protocolNumber = header.protocolNumber;
        fragment.ipv6 = header.ipv6;
        fragment.direction = direction;
        fragment.offset = header.fragmentOffset;
        fragment.more = header.moreFragments;
        fragment.bytes = datagram + header.headerLength;
        fragment.length = header.payloadLength;
        return kDecodedFragment;
    }
    protocol = CodeOfProtocol(header.protocolNumber);
    if (protocol != ProtoTcp && protocol != ProtoUdp) {
        // The station's refusals of what came in: ICMP errors, SCTP aborts.
        if (direction != Outgoing) return kDecodeDropped;
        const std::uint8_t* message = datagram + header.headerLength;
        int refusal = -1;
        if (protocol == ProtoIcmp) {
            refusal = DecodeIcmpError(header, message, header.payloadLength, out);
        } else if (header.protocolNumber == kIpProtocolSctp) {
            refusal = DecodeSctpAbort(header, message, header.payloadLength, out);
        }
        return refusal == 0 ? kDecodedRefusal : kDecodeDropped;
    }
    if (FillTransport(direction, header.sourceAddress, header.destinationAddress, protocol,
                      datagram + header.headerLength, header.payloadLength, out) != 0) {
        return kDecodeDropped;
    }
    return kDecodedTransport;
}

int DecodeTransport(const std::uint8_t* frame, int length, TransportRecord& out,
                    ProtocolCode& protocol) {
    FragmentPiece fragment;
    const int result = DecodeFrame(frame, length, LinkType::Ethernet, out, protocol, fragment);
    return result == kDecodedTransport ? 0 : -1;
}

// `fragment` supplies the IP version and the addresses, `datagram` the joined bytes, direction and
// protocol number.
int DecodeReassembled(const FragmentPiece& fragment, const ReassembledDatagram& datagram,
                      TransportRecord& out, ProtocolCode& protocol) {
    IpHeader header;
    if (fragment.ipv6) {
        // The fragmentable part may start with more extension headers.
        if (WalkIpv6Headers(datagram.bytes, datagram.length, datagram.protocolNumber, 0, false,
                            header) != 0) {
            return -1;
        }
    } else {
        header.protocolNumber = datagram.protocolNumber;
        // The pieces were collected without their IP headers, so the transport header is at byte
        // 0.
        header.headerLength = 0;
        header.payloadLength = datagram.length;
    }
    protocol = CodeOfProtocol(header.protocolNumber);
    if (protocol != ProtoTcp && protocol != ProtoUdp) return -1;
    return FillTransport(datagram.direction, fragment.source, fragment.destination, protocol,
                         datagram.bytes + header.headerLength, header.payloadLength, out);
}

}  // namespace vellox
