#include "engine/Endpoint.h"

#include <cstdio>

namespace vellox {

std::string FormatDottedQuad(std::uint32_t addressNetworkOrder) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&addressNetworkOrder);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

EndpointKey MakeEndpointKey(std::uint32_t addressNetworkOrder, int port) {
    return (EndpointKey{addressNetworkOrder} << 16) | static_cast<std::uint16_t>(port);
}

std::string EndpointText(std::uint32_t addressNetworkOrder, int port) {
    return FormatDottedQuad(addressNetworkOrder) + ":" + std::to_string(port);
}

std::string EndpointText(EndpointKey key) {
    return EndpointText(static_cast<std::uint32_t>(key >> 16), static_cast<int>(key & 0xFFFF));
}

}  // namespace vellox
