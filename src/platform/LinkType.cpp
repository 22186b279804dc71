#include "platform/LinkType.h"

#include <pcap/pcap.h>

#include "platform/PacketDriver.h"

namespace vellox {

std::optional<LinkType> LinkTypeOfDataLink(int dataLink) {
    switch (dataLink) {
        case DLT_EN10MB:
            return LinkType::Ethernet;
        case DLT_LINUX_SLL:
            return LinkType::LinuxCooked;
        case DLT_LINUX_SLL2:
            return LinkType::LinuxCooked2;
        case DLT_RAW:
        case DLT_IPV4:
        case DLT_IPV6:
            return LinkType::RawIp;
        default:
            return std::nullopt;
    }
}

std::uint32_t LongestFrameOf(LinkType link, int snapLength) {
    switch (link) {
        case LinkType::Ethernet:
            return kLongestEthernetFrame;
        case LinkType::LinuxCooked:
        case LinkType::LinuxCooked2:
            return kLongestCookedFrame;
        case LinkType::RawIp:
            break;
    }
    // libpcap's own bound on a captured length stands in for a missing snap length.
    constexpr int kLongestCapture = 262144;
    return static_cast<std::uint32_t>(snapLength > 0 ? snapLength : kLongestCapture);
}

std::string DataLinkName(int dataLink) {
    const char* name = pcap_datalink_val_to_name(dataLink);
    return name != nullptr ? std::string(name) : std::to_string(dataLink);
}

}  // namespace vellox
