#pragma once
// How captured frames begin, as far as this program can decode them.
#include <cstdint>
#include <optional>
#include <string>

namespace vellox {

enum class LinkType {
    Ethernet,      // destination and source hardware address, type; up to two VLAN tags
    LinuxCooked,   // Linux "cooked" header: packet type, hardware type and address, protocol
    LinuxCooked2,  // its second version: protocol, interface index, hardware type, packet type
    RawIp,         // the IP header itself; nothing tells the direction
};

// The link type of a libpcap data-link number; nothing for one we cannot decode.
std::optional<LinkType> LinkTypeOfDataLink(int dataLink);
// The longest frame of the link type; raw IP frames have no bound but the
// capture's snap length.
std::uint32_t LongestFrameOf(LinkType link, int snapLength);
// "EN10MB", "LINUX_SLL2", ... or the number when libpcap has no name for it.
std::string DataLinkName(int dataLink);

}  // namespace vellox
