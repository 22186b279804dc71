#pragma once
// Text and number forms of IPv4 addresses and TCP/UDP endpoints.
#include <cstdint>
#include <string>

namespace vellox {

// "10.0.0.7" for an address in network order.
std::string FormatDottedQuad(std::uint32_t addressNetworkOrder);

// One endpoint (address in network order, port) as a number. Two endpoints
// have equal texts ("10.0.0.7:1031") exactly when their keys are equal.
using EndpointKey = std::uint64_t;
EndpointKey MakeEndpointKey(std::uint32_t addressNetworkOrder, int port);
std::string EndpointText(std::uint32_t addressNetworkOrder, int port);
std::string EndpointText(EndpointKey key);

}  // namespace vellox
