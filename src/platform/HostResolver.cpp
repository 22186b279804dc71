/*
 * Fills an IPv4 or IPv6 socket address from the given one and has getnameinfo turn it into a name;
 * any failure gives the empty string.
 */
#include "platform/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vellox {

std::string SystemHostResolver::ReverseLookup(const IpAddress& address) {
    sockaddr_storage storage{};
    socklen_t size;
    if (address.IsV6()) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, address.bytes(), 16);
        size = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = address.V4NetworkOrder();
        size = sizeof *v4;
    }
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name an error; otherwise its digits would come back
    // as if they were a name.
    int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), size, host, sizeof host,
                         nullptr, 0, NI_NAMEREQD);
    if (rc != 0) return {};
    return std::string(host, strnlen(host, sizeof host));
}

}  // namespace vellox
