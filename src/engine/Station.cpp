/*
 * Keeps the station's addresses and the link type in plain globals without locking, which is why
 * they have to be set before frames are read.
 */
#include "engine/Station.h"

#include <algorithm>

namespace vellox {
namespace {

IpAddress stationIps[kMaxStationIpAddresses];
int stationIpCount = 0;

}  // namespace

std::uint8_t StationAddress[6] = {};
bool StationAddressKnown = true;
LinkType CaptureLinkType = LinkType::Ethernet;

void SetStationIpAddresses(const std::vector<IpAddress>& addresses) {
    // Keeps the first 16 of, say, 20 addresses, so the copy stays inside the array. Each call
    // replaces the previous list.
    stationIpCount =
        static_cast<int>(std::min<std::size_t>(addresses.size(), kMaxStationIpAddresses));
    std::copy_n(addresses.begin(), stationIpCount, stationIps);
}

bool HaveStationIpAddresses() { return stationIpCount > 0; }

bool IsStationIpAddress(const IpAddress& address) {
    return std::find(stationIps, stationIps + stationIpCount, address) !=
           stationIps + stationIpCount;
}

}  // namespace vellox
