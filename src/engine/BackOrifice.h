#pragma once
// Back Orifice traffic: the protocol's key stream, the key search and the
// UDP rule.
#include <cstdint>
#include <string_view>

#include "engine/DetectionSettings.h"
#include "engine/FrameRecords.h"
#include "engine/ReportTarget.h"
#include "platform/IpAddress.h"

namespace vellox {

// Every packet starts with this magic.
inline constexpr std::uint8_t kBoMagic[8] = {'*', '!', '*', 'Q', 'W', 'T', 'Y', '?'};
// Seeds 0 to 65533 are tried; 65534 and 65535 never are.
inline constexpr int kBoSeedCount = 65534;

// The protocol's linear congruential key stream.
class BoRandom {
  public:
    explicit BoRandom(std::uint32_t seed) : state_(seed) {}
    // The next value, 0 to 32767.
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    std::uint8_t NextByte() { return static_cast<std::uint8_t>(Next()); }

  private:
    std::uint32_t state_;
};

// Enciphers or deciphers `length` bytes in place with the stream of `seed`.
void BoCipher(std::uint8_t* data, int length, std::uint32_t seed);

// The first seed whose enciphered magic equals `firstEight`, or -1. Looks the
// bytes up in a table of all enciphered magics (built on first use).
int FindBackOrificeKey(const std::uint8_t* firstEight);
// The same answer by trying every seed in turn; the reference for the table.
int FindBackOrificeKeyLoop(const std::uint8_t* firstEight);
// Bytes the key table occupies.
std::size_t BackOrificeKeyTableBytes();

// The last reported outgoing flow: a later outgoing datagram to the same
// address from the same local port is not looked at again.
struct IntrusionFlow {
    IpAddress destinationAddress;
    std::int32_t sourcePort = 0;
};
extern IntrusionFlow LastIntrusionFlow;

// The UDP rule: -1 when the datagram is not (reportable) Back Orifice
// traffic, 0 otherwise.
int CheckBackOrifice(const TransportRecord& record, const DetectionSettings& settings,
                     ReportTarget& target);

}  // namespace vellox
