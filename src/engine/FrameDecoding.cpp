#include "engine/FrameDecoding.h"

#include <algorithm>
#include <cstring>

#include "engine/FrameDispatch.h"

namespace vellox {
namespace {

constexpr int kEthernetHeaderLength = 14;
constexpr int kMinIpHeaderLength = 20;
constexpr int kMinTcpHeaderLength = 20;
constexpr int kUdpHeaderLength = 8;

std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

FrameKind KindOfType(std::uint16_t type) {
    switch (type) {
        case 0x0800:
            return KindIp;
        case 0x0806:
            return KindArp;
        case 0x8035:
            return KindRarp;
        default:
            return KindOther;
    }
}

ProtocolCode CodeOfProtocol(std::uint8_t protocol) {
    switch (protocol) {
        case 6:
            return ProtoTcp;
        case 1:
            return ProtoIcmp;
        case 17:
            return ProtoUdp;
        default:
            return ProtoOther;
    }
}

// The fields of an IPv4 header that the record keeps, and where its payload
// lies, read in place: the record decoders and the dispatch path share it.
struct IpHeader {
    int headerLength;
    int payloadLength;
    ProtocolCode protocol;
    std::uint32_t sourceAddress;
    std::uint32_t destinationAddress;
};

int ParseIpHeader(const std::uint8_t* header, int available, IpHeader& out) {
    if (available < kMinIpHeaderLength) return -1;
    if ((header[0] >> 4) != 4) return -1;
    int headerLength = (header[0] & 0x0F) * 4;
    if (headerLength < kMinIpHeaderLength || headerLength > available) return -1;
    if ((ReadBigEndian16(header + 6) & 0x1FFF) != 0) return -1;  // not the first fragment
    int datagramEnd = std::min<int>(ReadBigEndian16(header + 2), available);
    if (datagramEnd < headerLength) return -1;
    out.headerLength = headerLength;
    out.payloadLength = datagramEnd - headerLength;
    out.protocol = CodeOfProtocol(header[9]);
    std::memcpy(&out.sourceAddress, header + 12, 4);
    std::memcpy(&out.destinationAddress, header + 16, 4);
    return 0;
}

// The transport header's length for `protocol` (TCP or UDP), or -1 when the
// segment is too short or its data offset does not fit.
int TransportHeaderLength(ProtocolCode protocol, const std::uint8_t* header, int available) {
    if (protocol == ProtoUdp) return available < kUdpHeaderLength ? -1 : kUdpHeaderLength;
    if (available < kMinTcpHeaderLength) return -1;
    int headerLength = (header[12] >> 4) * 4;
    if (headerLength < kMinTcpHeaderLength || headerLength > available) return -1;
    return headerLength;
}

// Fills a transport record from the segment at `segment` (`available` bytes,
// header of `headerLength` bytes already known to fit).
void FillTransport(Direction direction, std::uint32_t sourceAddress,
                   std::uint32_t destinationAddress, ProtocolCode protocol,
                   const std::uint8_t* segment, int available, int headerLength,
                   TransportRecord& out) {
    out.direction = direction;
    out.dataLength = available - headerLength;
    out.sourceAddress = sourceAddress;
    out.destinationAddress = destinationAddress;
    out.sourcePort = ReadBigEndian16(segment);
    out.destinationPort = ReadBigEndian16(segment + 2);
    std::memcpy(out.data, segment + headerLength, static_cast<std::size_t>(out.dataLength));
    out.tcpFlags = protocol == ProtoTcp ? segment[13] : 0;
    out.frameTimeMicros = 0;
}

Direction DirectionOf(const std::uint8_t* destination, const std::uint8_t* source) {
    Direction direction = Foreign;
    if (std::memcmp(destination, StationAddress, 6) == 0) direction = Incoming;
    if (std::memcmp(source, StationAddress, 6) == 0) direction = Outgoing;
    return direction;
}

int DecodeLayer(ProtocolCode protocol, const IpRecord& ip, TransportRecord& out) {
    int headerLength = TransportHeaderLength(protocol, ip.payload, ip.payloadLength);
    if (headerLength < 0) return -1;
    FillTransport(ip.direction, ip.sourceAddress, ip.destinationAddress, protocol, ip.payload,
                  ip.payloadLength, headerLength, out);
    return 0;
}

}  // namespace

// Written by the driver start-up; read only here.
std::uint8_t StationAddress[6] = {};

int DecodeEthernet(const std::uint8_t* frame, int length, EthernetRecord& out) {
    if (frame == nullptr || length < kEthernetHeaderLength) return -1;
    std::memcpy(out.destinationAddress, frame, 6);
    std::memcpy(out.sourceAddress, frame + 6, 6);
    out.direction = DirectionOf(frame, frame + 6);
    out.frameKind = KindOfType(ReadBigEndian16(frame + 12));
    out.payloadLength = std::min(length - kEthernetHeaderLength, kRecordDataSize);
    std::memcpy(out.payload, frame + kEthernetHeaderLength,
                static_cast<std::size_t>(out.payloadLength));
    return 0;
}

int DecodeIp(const EthernetRecord& ethernet, IpRecord& out) {
    IpHeader header;
    if (ParseIpHeader(ethernet.payload, ethernet.payloadLength, header) != 0) return -1;
    out.payloadLength = header.payloadLength;
    out.direction = ethernet.direction;
    out.protocol = header.protocol;
    out.sourceAddress = header.sourceAddress;
    out.destinationAddress = header.destinationAddress;
    std::memcpy(out.payload, ethernet.payload + header.headerLength,
                static_cast<std::size_t>(out.payloadLength));
    return 0;
}

int DecodeTcp(const IpRecord& ip, TransportRecord& out) { return DecodeLayer(ProtoTcp, ip, out); }

int DecodeUdp(const IpRecord& ip, TransportRecord& out) { return DecodeLayer(ProtoUdp, ip, out); }

int DecodeTransport(const std::uint8_t* frame, int length, TransportRecord& out,
                    ProtocolCode& protocol) {
    if (frame == nullptr || length < kEthernetHeaderLength) return -1;
    if (KindOfType(ReadBigEndian16(frame + 12)) != KindIp) return -1;
    Direction direction = DirectionOf(frame, frame + 6);
    if (direction == Foreign) return -1;
    const std::uint8_t* datagram = frame + kEthernetHeaderLength;
    IpHeader header;
    if (ParseIpHeader(datagram, std::min(length - kEthernetHeaderLength, kRecordDataSize),
                      header) != 0) {
        return -1;
    }
    if (header.protocol != ProtoTcp && header.protocol != ProtoUdp) return -1;
    const std::uint8_t* segment = datagram + header.headerLength;
    int headerLength = TransportHeaderLength(header.protocol, segment, header.payloadLength);
    if (headerLength < 0) return -1;
    FillTransport(direction, header.sourceAddress, header.destinationAddress, header.protocol,
                  segment, header.payloadLength, headerLength, out);
    protocol = header.protocol;
    return 0;
}

}  // namespace vellox
