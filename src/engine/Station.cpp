/*
 * Holds the station's link-layer and IP addresses. A new link-layer address is handed over in two
 * steps: a post parks it under the mutex and raises a flag, and a take copies it into the address
 * in use.
 */
#include "engine/Station.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vellox {
namespace {

IpAddress stationIps[kMaxStationIpAddresses];
int stationIpCount = 0;

std::mutex postedMutex;
std::uint8_t postedAddress[6] = {};

}  // namespace

std::uint8_t StationAddress[6] = {};
bool StationAddressKnown = true;
LinkType CaptureLinkType = LinkType::Ethernet;
std::atomic<bool> StationAddressPosted{false};

void PostStationAddress(const std::uint8_t address[6]) {
    // The mutex, not the relaxed flag, orders the address bytes.
    std::lock_guard<std::mutex> lock(postedMutex);
    std::memcpy(postedAddress, address, 6);
    StationAddressPosted.store(true, std::memory_order_relaxed);
}

void TakePostedStationAddress() {
    std::lock_guard<std::mutex> lock(postedMutex);
    std::memcpy(StationAddress, postedAddress, 6);
    // Lowered under the lock, so a later post raises it again and isn't lost.
    StationAddressPosted.store(false, std::memory_order_relaxed);
}

void SetStationIpAddresses(const std::vector<IpAddress>& addresses) {
    stationIpCount =
        static_cast<int>(std::min<std::size_t>(addresses.size(), kMaxStationIpAddresses));
    // After three addresses, a list of one leaves two old entries beyond the count, where no
    // search looks.
    std::copy_n(addresses.begin(), stationIpCount, stationIps);
}

bool HaveStationIpAddresses() { return stationIpCount > 0; }

bool IsStationIpAddress(const IpAddress& address) {
    return std::find(stationIps, stationIps + stationIpCount, address) !=
           stationIps + stationIpCount;
}

}  // namespace vellox
