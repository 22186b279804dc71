#pragma once
// Builds Ethernet frames carrying IPv4 with TCP or UDP for the engine's tests,
// benchmarks and fuzz seeds. Header-only so that every one of them can use it.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vellox::testing {

using Mac = std::array<std::uint8_t, 6>;

inline constexpr Mac kStationMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr Mac kPeerMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
inline constexpr Mac kOtherMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
inline constexpr Mac kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// An IPv4 address in network order.
inline std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

struct FrameSpec {
    Mac destinationMac = kStationMac;
    Mac sourceMac = kPeerMac;
    std::uint16_t etherType = 0x0800;

    int ipVersion = 4;
    int ipOptionBytes = 0;            // multiple of 4
    std::uint8_t protocol = 6;        // IP protocol number
    std::uint16_t fragmentField = 0;  // flags and fragment offset
    int totalLengthAdjust = 0;        // added to the true total length
    std::uint32_t sourceIp = Ip(10, 0, 0, 7);
    std::uint32_t destinationIp = Ip(10, 0, 0, 1);

    std::uint16_t sourcePort = 1031;
    std::uint16_t destinationPort = 139;
    std::uint8_t tcpFlags = 0x18;
    int tcpOptionBytes = 0;  // multiple of 4

    std::vector<std::uint8_t> data;
    int minimumFrameSize = 0;  // pad the frame with zero bytes up to this size

    FrameSpec& Incoming() {
        destinationMac = kStationMac;
        sourceMac = kPeerMac;
        return *this;
    }
    FrameSpec& Outgoing() {
        destinationMac = kPeerMac;
        sourceMac = kStationMac;
        std::swap(sourceIp, destinationIp);
        std::swap(sourcePort, destinationPort);
        return *this;
    }
    FrameSpec& Udp() {
        protocol = 17;
        return *this;
    }
    FrameSpec& Flags(std::uint8_t flags) {
        tcpFlags = flags;
        return *this;
    }
    FrameSpec& Data(std::vector<std::uint8_t> bytes) {
        data = std::move(bytes);
        return *this;
    }
    FrameSpec& Text(const char* text) {
        data.assign(text, text + std::strlen(text));
        return *this;
    }
};

inline std::vector<std::uint8_t> BuildFrame(const FrameSpec& s) {
    const bool tcp = s.protocol == 6;
    const int transportHeader = tcp ? 20 + s.tcpOptionBytes : (s.protocol == 17 ? 8 : 0);
    const int ipHeader = 20 + s.ipOptionBytes;
    const int totalLength =
        ipHeader + transportHeader + static_cast<int>(s.data.size()) + s.totalLengthAdjust;

    std::vector<std::uint8_t> f;
    f.insert(f.end(), s.destinationMac.begin(), s.destinationMac.end());
    f.insert(f.end(), s.sourceMac.begin(), s.sourceMac.end());
    f.push_back(static_cast<std::uint8_t>(s.etherType >> 8));
    f.push_back(static_cast<std::uint8_t>(s.etherType));

    f.push_back(static_cast<std::uint8_t>((s.ipVersion << 4) | (ipHeader / 4)));
    f.push_back(0);
    f.push_back(static_cast<std::uint8_t>(totalLength >> 8));
    f.push_back(static_cast<std::uint8_t>(totalLength));
    f.insert(f.end(), {0x12, 0x34});
    f.push_back(static_cast<std::uint8_t>(s.fragmentField >> 8));
    f.push_back(static_cast<std::uint8_t>(s.fragmentField));
    f.insert(f.end(), {64, s.protocol, 0, 0});
    const auto* src = reinterpret_cast<const std::uint8_t*>(&s.sourceIp);
    const auto* dst = reinterpret_cast<const std::uint8_t*>(&s.destinationIp);
    f.insert(f.end(), src, src + 4);
    f.insert(f.end(), dst, dst + 4);
    for (int i = 0; i < s.ipOptionBytes; ++i)
        f.push_back(i == s.ipOptionBytes - 1 ? 0 : 1);  // NOPs, end

    if (transportHeader > 0) {
        f.push_back(static_cast<std::uint8_t>(s.sourcePort >> 8));
        f.push_back(static_cast<std::uint8_t>(s.sourcePort));
        f.push_back(static_cast<std::uint8_t>(s.destinationPort >> 8));
        f.push_back(static_cast<std::uint8_t>(s.destinationPort));
        if (tcp) {
            f.insert(f.end(), {0, 0, 0, 1, 0, 0, 0, 0});  // sequence, acknowledgement
            f.push_back(static_cast<std::uint8_t>((transportHeader / 4) << 4));
            f.push_back(s.tcpFlags);
            f.insert(f.end(), {0xFF, 0xFF, 0, 0, 0, 0});  // window, checksum, urgent
            // Options: NOP NOP and a timestamp, repeated as needed.
            static constexpr std::uint8_t kTimestamp[12] = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
            for (int i = 0; i < s.tcpOptionBytes; ++i) f.push_back(kTimestamp[i % 12]);
        } else {
            int udpLength = 8 + static_cast<int>(s.data.size());
            f.push_back(static_cast<std::uint8_t>(udpLength >> 8));
            f.push_back(static_cast<std::uint8_t>(udpLength));
            f.insert(f.end(), {0, 0});
        }
    }
    f.insert(f.end(), s.data.begin(), s.data.end());
    while (static_cast<int>(f.size()) < s.minimumFrameSize) f.push_back(0);
    return f;
}

}  // namespace vellox::testing
