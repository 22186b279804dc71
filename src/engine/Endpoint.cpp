/*
 * Makes endpoint keys and texts; the key overload forwards to the address-and-port one, so both
 * forms spell an endpoint alike.
 */
#include "engine/Endpoint.h"

namespace vellox {

EndpointKey MakeEndpointKey(const IpAddress& address, int port) {
    // The cast keeps the low 16 bits: 65537 would become port 1.
    return EndpointKey{address, static_cast<std::uint16_t>(port)};
}

std::string EndpointText(const IpAddress& address, int port) {
    const std::string text = address.Text();
    return (address.IsV6() ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

std::string EndpointText(const EndpointKey& key) { return EndpointText(key.address, key.port); }

}  // namespace vellox
