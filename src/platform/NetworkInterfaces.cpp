#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/HardwareAddress.h"

namespace vellox {

namespace {

std::string SysfsPath(const std::string& name, const char* leaf) {
    return "/sys/class/net/" + name + "/" + leaf;
}

bool ReadFirstLine(const std::string& path, std::string& line) {
    std::ifstream file(path);
    return file && std::getline(file, line);
}

// The driver that serves the interface: the last part of its device's driver link.
std::string DriverName(const std::string& name) {
    char target[PATH_MAX];
    ssize_t length = readlink(SysfsPath(name, "device/driver").c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    std::string path(target, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsInterfaceName(const std::string& name) {
    if (name.empty() || name.size() >= IF_NAMESIZE || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\0' || c == ':') return false;
    }
    return true;
}

bool SystemNetworkInterfaces::List(std::vector<std::string>& names) {
    struct if_nameindex* table = if_nameindex();
    if (table == nullptr) return false;
    names.clear();
    for (struct if_nameindex* entry = table; entry->if_index != 0; ++entry) {
        names.emplace_back(entry->if_name);
    }
    if_freenameindex(table);
    return true;
}

std::string SystemNetworkInterfaces::Description(const std::string& name) {
    if (!IsInterfaceName(name)) return {};
    std::string type;
    if (!ReadFirstLine(SysfsPath(name, "type"), type)) return {};
    std::string driver = DriverName(name);
    if (driver.empty()) driver = "virtual";
    std::uint8_t address[6];
    if (InterfaceHardwareAddress(name, address)) {
        return driver + ", " + FormatHardwareAddress(address);
    }
    return driver;
}

int InterfaceHardwareType(const std::string& name) {
    std::string line;
    if (!IsInterfaceName(name) || !ReadFirstLine(SysfsPath(name, "type"), line)) return -1;
    char* end = nullptr;
    long type = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || type < 0 || type > INT_MAX) return -1;
    return static_cast<int>(type);
}

bool InterfaceHardwareAddress(const std::string& name, std::uint8_t address[6]) {
    std::string line;
    if (!IsInterfaceName(name) || !ReadFirstLine(SysfsPath(name, "address"), line)) return false;
    return ParseHardwareAddress(line, address);
}

std::vector<std::string> InterfaceAddresses(const std::string& name) {
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return v4;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr || name != entry->ifa_name) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) v4.push_back(text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text)) v6.push_back(text);
        }
    }
    ::freeifaddrs(list);
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

bool InterfaceLinkUp(const std::string& name) {
    if (!IsInterfaceName(name)) return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr && name == entry->ifa_name) {
            up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
            break;
        }
    }
    ::freeifaddrs(list);
    return up;
}

int InterfaceFlags(const std::string& name) {
    if (!IsInterfaceName(name)) return -1;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return -1;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    const int result = ::ioctl(probe, SIOCGIFFLAGS, &request);
    ::close(probe);
    return result == 0 ? static_cast<int>(static_cast<unsigned short>(request.ifr_flags)) : -1;
}

}  // namespace vellox
