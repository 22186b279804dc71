/*
 * Answers host names through the resolver and service names from a table in memory. The table is
 * filled once, at the first ServiceName call that passes the port and protocol checks, and is only
 * read afterwards, so look-ups need no lock. Both reverse look-ups treat an empty name as no
 * answer.
 */
#include "viewers/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "platform/HostResolver.h"

namespace vellox {

std::string SystemNameLookup::LocalHostName() {
    // Zeroed and one byte longer than the size passed on, so the text is ended even when the name
    // is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

bool SystemNameLookup::ReverseLookup(const Ipv4Address& address, std::string* name) {
    std::uint32_t networkOrder = 0;
    // The four bytes are copied as they stand, which keeps them in network order without a swap.
    std::memcpy(&networkOrder, address.data(), 4);
    *name = SystemHostResolver().ReverseLookup(IpAddress::FromV4(networkOrder));
    return !name->empty();
}

bool SystemNameLookup::ReverseLookupV6(const IpAddress& address, std::string* name) {
    sockaddr_in6 socketAddress{};
    socketAddress.sin6_family = AF_INET6;
    std::memcpy(&socketAddress.sin6_addr, address.bytes(), 16);
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would come back
    // as if it were a name. The null service arguments say that no port name is wanted.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
        return false;
    }
    *name = host;
    return !name->empty();
}

namespace {

// The service database by port and protocol ("tcp" 0, "udp" 1): the first
// entry for a pair wins, as the database's own look-up by port answers.
class ServiceDatabase {
  public:
    static const ServiceDatabase& Instance() {
        static const ServiceDatabase database;
        return database;
    }
    const std::string* Find(int port, int protocol) const {
        // Port and protocol share one key, the protocol in the lowest bit: port 80 gives 160 for
        // tcp and 161 for udp.
        auto found = names_.find(port << 1 | protocol);
        return found == names_.end() ? nullptr : &found->second;
    }

  private:
    ServiceDatabase() {
        // The enumeration is not re-entrant; the static's initialisation runs once.
        ::setservent(0);
        while (const servent* entry = ::getservent()) {
            if (entry->s_name == nullptr || entry->s_proto == nullptr) continue;
            const int protocol = std::strcmp(entry->s_proto, "tcp") == 0   ? 0
                                 : std::strcmp(entry->s_proto, "udp") == 0 ? 1
                                                                           : -1;
            if (protocol < 0) continue;
            // The entry holds its port in network byte order, while Find is asked in host order.
            const int port = ntohs(static_cast<std::uint16_t>(entry->s_port));
            // emplace leaves an existing key alone, which is what lets the first entry win;
            // assignment would keep the last.
            names_.emplace(port << 1 | protocol, entry->s_name);
        }
        ::endservent();
    }
    std::unordered_map<int, std::string> names_;
};

}  // namespace

bool SystemNameLookup::ServiceName(int port, const std::string& protocol, std::string* name) {
    // Ports outside 16 bits are turned away before the table is built or asked.
    if (port < 0 || port > 65535) return false;
    const int code = protocol == "tcp" ? 0 : protocol == "udp" ? 1 : -1;
    if (code < 0) return false;
    const std::string* found = ServiceDatabase::Instance().Find(port, code);
    if (found == nullptr) return false;
    *name = *found;
    return true;
}

}  // namespace vellox
