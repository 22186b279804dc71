#pragma once
// Layer decoders of one frame. Each returns 0 and fills its record, or -1
// when the input cannot be that layer; none keeps state or allocates.
#include <cstdint>

#include "engine/FragmentReassembly.h"
#include "engine/FrameRecords.h"
#include "engine/Station.h"

namespace vellox {

// Fails below 14 bytes. Up to two 802.1Q / 802.1ad tags are skipped: the kind
// is that of the type behind them. A frame longer than the record can hold is
// cut to the record's size, as a capture's snap length would cut it.
int DecodeEthernet(const std::uint8_t* frame, int length, EthernetRecord& out);

// IPv4 or IPv6, as the frame kind says. IPv4: the header length comes from
// IHL and the datagram ends at the total length when that is shorter than the
// frame (so Ethernet padding is not data). IPv6: the datagram ends at the
// payload length, and the hop-by-hop, routing and destination-options headers
// are walked; any other header ends the walk. Fragments are dropped here (the
// dispatch path reassembles them), an IPv6 atomic fragment aside.
int DecodeIp(const EthernetRecord& ethernet, IpRecord& out);

// The data starts at the header's data offset (20 bytes or more, within the datagram).
int DecodeTcp(const IpRecord& ip, TransportRecord& out);

// The data starts after the 8-byte header and runs to the datagram's end.
int DecodeUdp(const IpRecord& ip, TransportRecord& out);

// Results of the one-pass decoder.
inline constexpr int kDecodedTransport = 0;
inline constexpr int kDecodeDropped = -1;
inline constexpr int kDecodedFragment = 1;
inline constexpr int kDecodedRefusal = 2;

// The whole chain in one pass for the dispatch path, for every link type:
// reads the headers in place and copies nothing (the record points into the
// frame, or into `fragment`'s reassembled datagram), dropping
// what DispatchFrame drops (neither IPv4 nor IPv6, not to or from the station,
// neither TCP nor UDP). For Ethernet frames the result is exactly the chain's.
// A fragment gives kDecodedFragment and `fragment` (pointing into `frame`).
// An ICMP or ICMPv6 unreachable error from the station that quotes a TCP or
// UDP datagram from the error's destination, or a datagram of a protocol the
// station does not speak (ports 0), gives kDecodedRefusal, protocol
// ProtoIcmp and the quoted datagram as the record (see TransportRecord); an
// SCTP ABORT from the station gives the same for the packet it answers.
int DecodeFrame(const std::uint8_t* frame, int length, LinkType link, TransportRecord& out,
                ProtocolCode& protocol, FragmentPiece& fragment);

// An Ethernet frame through DecodeFrame, fragments dropped.
int DecodeTransport(const std::uint8_t* frame, int length, TransportRecord& out,
                    ProtocolCode& protocol);

// The transport record of a datagram made whole from `fragment`'s datagram.
int DecodeReassembled(const FragmentPiece& fragment, const ReassembledDatagram& datagram,
                      TransportRecord& out, ProtocolCode& protocol);

}  // namespace vellox
