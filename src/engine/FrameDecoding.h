#pragma once
// Layer decoders of one Ethernet frame. Each returns 0 and fills its record,
// or -1 when the input cannot be that layer; none keeps state or allocates.
#include <cstdint>

#include "engine/FrameRecords.h"

namespace vellox {

// Fails below 14 bytes. A frame longer than the record can hold is cut to the
// record's size, as a capture's snap length would cut it.
int DecodeEthernet(const std::uint8_t* frame, int length, EthernetRecord& out);

// IPv4 only: the header length comes from IHL, the datagram ends at the total
// length when that is shorter than the frame (so Ethernet padding is not
// data), and fragments other than the first are dropped.
int DecodeIp(const EthernetRecord& ethernet, IpRecord& out);

// The data starts at the header's data offset (20 bytes or more, within the datagram).
int DecodeTcp(const IpRecord& ip, TransportRecord& out);

// The data starts after the 8-byte header and runs to the datagram's end.
int DecodeUdp(const IpRecord& ip, TransportRecord& out);

// The whole chain in one pass for the dispatch path: DecodeEthernet, DecodeIp
// and DecodeTcp or DecodeUdp, dropping what DispatchFrame drops (not IPv4, not
// to or from the station, neither TCP nor UDP). Reads the headers in place and
// copies only the transport data, with exactly the chain's result.
int DecodeTransport(const std::uint8_t* frame, int length, TransportRecord& out,
                    ProtocolCode& protocol);

}  // namespace vellox
