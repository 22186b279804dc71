#pragma once
// Flow identifiers that collectors join on: the Community ID (version 1) of
// a five-tuple, the same for both directions of the flow, and a number for
// "flow_id" drawn from the same hash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/IpAddress.h"

namespace vellox {

struct FlowTuple {
    IpAddress source;
    IpAddress destination;
    std::uint8_t protocol = 6;  // IP protocol number (6 TCP, 17 UDP)
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
};

// "1:" and the base64 of the SHA-1 over seed, the ordered addresses, the
// protocol, a zero byte and the ordered ports (all in network order).
// Empty when the two addresses are of different families.
std::string CommunityIdV1(const FlowTuple& flow, std::uint16_t seed = 0);

// The first 51 bits of the same hash, never 0: one number per flow that a
// JSON reader holding numbers as doubles keeps exact.
std::uint64_t FlowIdOf(const FlowTuple& flow);

// Both of the above (seed 0) from one hash, without allocating: an event
// names both.
struct FlowIds {
    std::uint64_t flowId = 1;
    char communityId[32] = {};  // "1:" and 28 base64 digits; empty for mixed families
    std::size_t communityIdLength = 0;
    std::string_view CommunityId() const { return {communityId, communityIdLength}; }
};
FlowIds FlowIdsOf(const FlowTuple& flow);

}  // namespace vellox
