#include "platform/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vellox {

std::string SystemHostResolver::ReverseLookup(std::uint32_t addressNetworkOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    char host[NI_MAXHOST];
    int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host,
                         sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) return {};
    return std::string(host, strnlen(host, sizeof host));
}

}  // namespace vellox
