#include "viewers/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/HostResolver.h"

namespace vellox {

std::string SystemNameLookup::LocalHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

bool SystemNameLookup::ReverseLookup(const Ipv4Address& address, std::string* name) {
    std::uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, address.data(), 4);
    *name = SystemHostResolver().ReverseLookup(IpAddress::FromV4(networkOrder));
    return !name->empty();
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
