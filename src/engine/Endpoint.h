#pragma once
// TCP/UDP endpoints (an IPv4 or IPv6 address and a port) as values and texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/IpAddress.h"

namespace vellox {

// One endpoint. Two endpoints are equal exactly when their texts are.
struct EndpointKey {
    IpAddress address;
    std::uint16_t port = 0;

    friend bool operator==(const EndpointKey&, const EndpointKey&) = default;
    std::size_t Hash() const { return address.Hash() * 0x9E3779B97F4A7C15ull ^ port; }
};

EndpointKey MakeEndpointKey(const IpAddress& address, int port);
// "10.0.0.7:1031", or "[2001:db8::7]:1031" for IPv6 (RFC 5952 section 6).
std::string EndpointText(const IpAddress& address, int port);
std::string EndpointText(const EndpointKey& key);

}  // namespace vellox
