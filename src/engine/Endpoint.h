#pragma once
// TCP/UDP endpoints (an IPv4 or IPv6 address and a port) as values and texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/IpAddress.h"

namespace vellox {

// One endpoint. Two endpoints are equal exactly when their texts are.
struct EndpointKey {
    IpAddress address;
    std::uint16_t port = 0;

    // Compared and hashed as two address words, the family and the port:
    // every segment looks up to two endpoints.
    friend bool operator==(const EndpointKey& a, const EndpointKey& b) {
        return a.port == b.port && a.address.family() == b.address.family() &&
               a.Word(0) == b.Word(0) && a.Word(1) == b.Word(1);
    }
    std::size_t Hash() const {
        std::uint64_t v = Word(0) * 0x9E3779B97F4A7C15ull + Word(1) * 0xC2B2AE3D27D4EB4Full +
                          (std::uint64_t{port} << 8 | static_cast<std::uint64_t>(address.family()));
        v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
        v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(v ^ (v >> 31));
    }

  private:
    // An IPv4 address has zeros after its four bytes.
    std::uint64_t Word(int i) const {
        std::uint64_t word;
        std::memcpy(&word, address.bytes() + 8 * i, 8);
        return word;
    }
};

EndpointKey MakeEndpointKey(const IpAddress& address, int port);
// "10.0.0.7:1031", or "[2001:db8::7]:1031" for IPv6 (RFC 5952 section 6).
std::string EndpointText(const IpAddress& address, int port);
std::string EndpointText(const EndpointKey& key);

}  // namespace vellox
