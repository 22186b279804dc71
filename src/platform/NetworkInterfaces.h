#pragma once
// The machine's network interfaces, as the adapter list offers them.
#include <cstdint>
#include <string>
#include <vector>

namespace vellox {

class NetworkInterfaces {
  public:
    virtual ~NetworkInterfaces() = default;
    // The interface names in the system's index order; false when they cannot be read.
    virtual bool List(std::vector<std::string>& names) = 0;
    // What the system says about one interface (driver, hardware address);
    // empty when it knows nothing.
    virtual std::string Description(const std::string& name) = 0;
};

// Reads the kernel's interface table and /sys/class/net.
class SystemNetworkInterfaces : public NetworkInterfaces {
  public:
    bool List(std::vector<std::string>& names) override;
    std::string Description(const std::string& name) override;
};

// True for a name the kernel could give an interface: 1 to 15 bytes, no
// "/", no blank, not "." or "..". Keeps outside text out of sysfs paths.
bool IsInterfaceName(const std::string& name);

// The ARP hardware type of an interface (1: Ethernet), or -1.
int InterfaceHardwareType(const std::string& name);
// The interface's IPv4 and IPv6 addresses as text, IPv4 first.
std::vector<std::string> InterfaceAddresses(const std::string& name);
// Whether the interface is up and its link carries (IFF_UP and IFF_RUNNING).
bool InterfaceLinkUp(const std::string& name);

// The interface's flags as the kernel reports them (IFF_UP, IFF_RUNNING, ...),
// or -1 when there is no such interface.
int InterfaceFlags(const std::string& name);

// The interface's hardware address; false when it has none that can be read.
bool InterfaceHardwareAddress(const std::string& name, std::uint8_t address[6]);

}  // namespace vellox
