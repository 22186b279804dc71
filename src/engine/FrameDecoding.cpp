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

// Fills the fields both transport layers share; `headerLength` is already
// known to fit in the datagram.
void FillTransport(const IpRecord& ip, int headerLength, TransportRecord& out) {
    out.direction = ip.direction;
    out.dataLength = ip.payloadLength - headerLength;
    out.sourceAddress = ip.sourceAddress;
    out.destinationAddress = ip.destinationAddress;
    out.sourcePort = ReadBigEndian16(ip.payload);
    out.destinationPort = ReadBigEndian16(ip.payload + 2);
    std::memcpy(out.data, ip.payload + headerLength, static_cast<std::size_t>(out.dataLength));
}

}  // namespace

// Written by the driver start-up; read only here.
std::uint8_t StationAddress[6] = {};

int DecodeEthernet(const std::uint8_t* frame, int length, EthernetRecord& out) {
    if (frame == nullptr || length < kEthernetHeaderLength) return -1;
    std::memcpy(out.destinationAddress, frame, 6);
    std::memcpy(out.sourceAddress, frame + 6, 6);
    out.direction = Foreign;
    if (std::memcmp(out.destinationAddress, StationAddress, 6) == 0) out.direction = Incoming;
    if (std::memcmp(out.sourceAddress, StationAddress, 6) == 0) out.direction = Outgoing;
    out.frameKind = KindOfType(ReadBigEndian16(frame + 12));
    out.payloadLength = std::min(length - kEthernetHeaderLength, kRecordDataSize);
    std::memcpy(out.payload, frame + kEthernetHeaderLength,
                static_cast<std::size_t>(out.payloadLength));
    return 0;
}

int DecodeIp(const EthernetRecord& ethernet, IpRecord& out) {
    const std::uint8_t* header = ethernet.payload;
    int available = ethernet.payloadLength;
    if (available < kMinIpHeaderLength) return -1;
    if ((header[0] >> 4) != 4) return -1;
    int headerLength = (header[0] & 0x0F) * 4;
    if (headerLength < kMinIpHeaderLength || headerLength > available) return -1;
    if ((ReadBigEndian16(header + 6) & 0x1FFF) != 0) return -1;  // not the first fragment
    int datagramEnd = std::min<int>(ReadBigEndian16(header + 2), available);
    if (datagramEnd < headerLength) return -1;

    out.payloadLength = datagramEnd - headerLength;
    out.direction = ethernet.direction;
    out.protocol = CodeOfProtocol(header[9]);
    std::memcpy(&out.sourceAddress, header + 12, 4);
    std::memcpy(&out.destinationAddress, header + 16, 4);
    std::memcpy(out.payload, header + headerLength, static_cast<std::size_t>(out.payloadLength));
    return 0;
}

int DecodeTcp(const IpRecord& ip, TransportRecord& out) {
    if (ip.payloadLength < kMinTcpHeaderLength) return -1;
    int headerLength = (ip.payload[12] >> 4) * 4;
    if (headerLength < kMinTcpHeaderLength || headerLength > ip.payloadLength) return -1;
    FillTransport(ip, headerLength, out);
    out.tcpFlags = ip.payload[13];
    return 0;
}

int DecodeUdp(const IpRecord& ip, TransportRecord& out) {
    if (ip.payloadLength < kUdpHeaderLength) return -1;
    FillTransport(ip, kUdpHeaderLength, out);
    out.tcpFlags = 0;
    return 0;
}

}  // namespace vellox
