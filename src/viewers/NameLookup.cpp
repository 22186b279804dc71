#include "viewers/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vellox {

std::string SystemNameLookup::LocalHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

bool SystemNameLookup::ReverseLookup(const Ipv4Address& address, std::string* name) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    std::memcpy(&socketAddress.sin_addr, address.data(), 4);
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
        return false;
    }
    *name = host;
    return true;
}

bool SystemNameLookup::ServiceName(int port, const std::string& protocol, std::string* name) {
    if (port < 0 || port > 65535) return false;
    servent entry{};
    servent* result = nullptr;
    std::vector<char> buffer(4096);
    if (::getservbyport_r(htons(static_cast<std::uint16_t>(port)), protocol.c_str(), &entry,
                          buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->s_name == nullptr) {
        return false;
    }
    *name = result->s_name;
    return true;
}

}  // namespace vellox
