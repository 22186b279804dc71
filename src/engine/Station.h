#pragma once
// What the decoders know of the watched station and of the capture's
// framing. Written before the first frame is dispatched (the driver start-up
// writes the hardware address, the program the rest), read by the monitor
// thread only; a hardware address that changes while the capture runs is
// posted from another thread and taken by the monitor thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/IpAddress.h"
#include "platform/LinkType.h"

namespace vellox {

// The adapter's own hardware address.
extern std::uint8_t StationAddress[6];
// False when no hardware address is known for the station (a capture file
// played without one): then no frame's hardware address names it.
extern bool StationAddressKnown;
// A new hardware address of the station (the interface's was changed), from
// any thread; the monitor thread takes it before the next frame it decodes.
void PostStationAddress(const std::uint8_t address[6]);
void TakePostedStationAddress();  // monitor thread; TakeStationChanges checks first
extern std::atomic<bool> StationAddressPosted;
inline void TakeStationChanges() {
    if (StationAddressPosted.load(std::memory_order_relaxed)) TakePostedStationAddress();
}

// How the frames handed to DispatchFrame begin.
extern LinkType CaptureLinkType;

inline constexpr int kMaxStationIpAddresses = 16;
// The station's own IP addresses. A frame whose link layer does not tell
// that it is to or from the station is, when its destination (incoming) or
// its source (outgoing, which wins) is one of these. At most
// kMaxStationIpAddresses are kept.
void SetStationIpAddresses(const std::vector<IpAddress>& addresses);
bool HaveStationIpAddresses();
bool IsStationIpAddress(const IpAddress& address);

}  // namespace vellox
