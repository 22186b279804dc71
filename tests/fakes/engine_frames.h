#pragma once
// Builds frames (Ethernet with or without VLAN tags, Linux cooked, raw IP)
// carrying IPv4 or IPv6 with TCP or UDP, whole or in fragments, for the
// engine's tests, benchmarks and fuzz seeds. Header-only so that every one of them can use it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/IpAddress.h"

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

// The same address as a value.
inline IpAddress Addr(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return IpAddress::FromV4(Ip(a, b, c, d));
}

using Ip6 = std::array<std::uint8_t, 16>;
// 2001:db8::<last>
inline Ip6 DocIp6(std::uint8_t last) {
    Ip6 a{};
    a[0] = 0x20;
    a[1] = 0x01;
    a[2] = 0x0d;
    a[3] = 0xb8;
    a[15] = last;
    return a;
}
inline IpAddress Addr6(std::uint8_t last) { return IpAddress::FromV6(DocIp6(last).data()); }

// One IPv6 extension header: its type and its length in bytes (a multiple of 8).
struct ExtensionHeader {
    std::uint8_t type;
    int length = 8;
};

struct FrameSpec {
    Mac destinationMac = kStationMac;
    Mac sourceMac = kPeerMac;
    std::uint16_t etherType = 0x0800;     // 0x86DD is set by Ipv6()
    std::vector<std::uint16_t> vlanTags;  // tag types (0x8100, 0x88A8), outermost first

    int ipVersion = 4;
    int ipOptionBytes = 0;            // multiple of 4
    std::uint8_t protocol = 6;        // IP protocol number
    std::uint16_t fragmentField = 0;  // flags and fragment offset
    int totalLengthAdjust = 0;        // added to the true total (IPv6: payload) length
    std::uint32_t sourceIp = Ip(10, 0, 0, 7);
    std::uint32_t destinationIp = Ip(10, 0, 0, 1);
    Ip6 sourceIp6 = DocIp6(7);
    Ip6 destinationIp6 = DocIp6(1);
    std::vector<ExtensionHeader> extensionHeaders;  // IPv6, before the transport header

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
        std::swap(sourceIp6, destinationIp6);
        std::swap(sourcePort, destinationPort);
        return *this;
    }
    FrameSpec& Ipv6() {
        ipVersion = 6;
        etherType = 0x86DD;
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
    FrameSpec& Tags(std::vector<std::uint16_t> types) {
        vlanTags = std::move(types);
        return *this;
    }
};

namespace frames_detail {

inline void Put16(std::vector<std::uint8_t>& f, int value) {
    f.push_back(static_cast<std::uint8_t>(value >> 8));
    f.push_back(static_cast<std::uint8_t>(value));
}

// The transport header and data.
inline std::vector<std::uint8_t> TransportBytes(const FrameSpec& s) {
    std::vector<std::uint8_t> f;
    const bool tcp = s.protocol == 6;
    if (tcp || s.protocol == 17) {
        Put16(f, s.sourcePort);
        Put16(f, s.destinationPort);
        if (tcp) {
            const int header = 20 + s.tcpOptionBytes;
            f.insert(f.end(), {0, 0, 0, 1, 0, 0, 0, 0});  // sequence, acknowledgement
            f.push_back(static_cast<std::uint8_t>((header / 4) << 4));
            f.push_back(s.tcpFlags);
            f.insert(f.end(), {0xFF, 0xFF, 0, 0, 0, 0});  // window, checksum, urgent
            // Options: NOP NOP and a timestamp, repeated as needed.
            static constexpr std::uint8_t kTimestamp[12] = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
            for (int i = 0; i < s.tcpOptionBytes; ++i) f.push_back(kTimestamp[i % 12]);
        } else {
            Put16(f, 8 + static_cast<int>(s.data.size()));
            f.insert(f.end(), {0, 0});
        }
    }
    f.insert(f.end(), s.data.begin(), s.data.end());
    return f;
}

// The IPv6 extension headers, chained to `last`.
inline std::vector<std::uint8_t> ExtensionBytes(const std::vector<ExtensionHeader>& headers,
                                                std::uint8_t last) {
    std::vector<std::uint8_t> f;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::uint8_t next = i + 1 < headers.size() ? headers[i + 1].type : last;
        f.push_back(next);
        f.push_back(static_cast<std::uint8_t>(headers[i].length / 8 - 1));
        // Options: one PadN; a fragment header gets offset 0, no more fragments.
        for (int b = 2; b < headers[i].length; ++b) f.push_back(b == 2 && headers[i].type != 44);
    }
    return f;
}

inline std::uint8_t FirstHeader(const std::vector<ExtensionHeader>& headers, std::uint8_t last) {
    return headers.empty() ? last : headers.front().type;
}

// A link and IP header in front of `payload` (what follows the IP header
// and, for an IPv6 fragment, its fragment header).
inline std::vector<std::uint8_t> Frame(const FrameSpec& s, const std::vector<std::uint8_t>& payload,
                                       std::uint8_t nextHeader, bool ipv6Fragment,
                                       int fragmentOffset, bool more, std::uint32_t id) {
    std::vector<std::uint8_t> f;
    f.insert(f.end(), s.destinationMac.begin(), s.destinationMac.end());
    f.insert(f.end(), s.sourceMac.begin(), s.sourceMac.end());
    for (std::uint16_t tag : s.vlanTags) {
        Put16(f, tag);
        Put16(f, 0x0064);  // VLAN 100
    }
    Put16(f, s.etherType);

    if (s.ipVersion == 6) {
        f.insert(f.end(), {0x60, 0, 0, 0});
        Put16(f, static_cast<int>(payload.size()) + (ipv6Fragment ? 8 : 0) + s.totalLengthAdjust);
        f.push_back(ipv6Fragment ? 44 : nextHeader);
        f.push_back(64);
        f.insert(f.end(), s.sourceIp6.begin(), s.sourceIp6.end());
        f.insert(f.end(), s.destinationIp6.begin(), s.destinationIp6.end());
        if (ipv6Fragment) {
            f.push_back(nextHeader);
            f.push_back(0);
            Put16(f, fragmentOffset | (more ? 1 : 0));
            for (int i = 3; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
        }
    } else {
        const int ipHeader = 20 + s.ipOptionBytes;
        f.push_back(static_cast<std::uint8_t>((s.ipVersion << 4) | (ipHeader / 4)));
        f.push_back(0);
        Put16(f, ipHeader + static_cast<int>(payload.size()) + s.totalLengthAdjust);
        Put16(f, static_cast<int>(id & 0xFFFF));
        Put16(f, s.fragmentField);
        f.insert(f.end(), {64, s.protocol, 0, 0});
        const auto* src = reinterpret_cast<const std::uint8_t*>(&s.sourceIp);
        const auto* dst = reinterpret_cast<const std::uint8_t*>(&s.destinationIp);
        f.insert(f.end(), src, src + 4);
        f.insert(f.end(), dst, dst + 4);
        for (int i = 0; i < s.ipOptionBytes; ++i)
            f.push_back(i == s.ipOptionBytes - 1 ? 0 : 1);  // NOPs, end
    }
    f.insert(f.end(), payload.begin(), payload.end());
    while (static_cast<int>(f.size()) < s.minimumFrameSize) f.push_back(0);
    return f;
}

}  // namespace frames_detail

namespace frames_detail {

// What follows the IP header of an unfragmented datagram of `s` (IPv6: the
// extension headers and the transport), and the header type it starts with.
inline std::vector<std::uint8_t> IpPayload(const FrameSpec& s, std::uint8_t& next) {
    std::vector<std::uint8_t> payload = TransportBytes(s);
    next = s.protocol;
    if (s.ipVersion == 6) {
        std::vector<std::uint8_t> extensions = ExtensionBytes(s.extensionHeaders, s.protocol);
        payload.insert(payload.begin(), extensions.begin(), extensions.end());
        next = FirstHeader(s.extensionHeaders, s.protocol);
    }
    return payload;
}

}  // namespace frames_detail

inline std::vector<std::uint8_t> BuildFrame(const FrameSpec& s) {
    std::uint8_t next;
    const std::vector<std::uint8_t> payload = frames_detail::IpPayload(s, next);
    return frames_detail::Frame(s, payload, next, false, 0, false, 0x1234);
}

// One fragment of the datagram of `s`: the bytes [offset, offset + length)
// of what follows the IP header (IPv6: of the fragmentable part, which holds
// the extension headers and the transport). `more` is the more-fragments flag.
inline std::vector<std::uint8_t> BuildFragment(const FrameSpec& s, int offset, int length,
                                               bool more, std::uint32_t id = 0x4242) {
    using namespace frames_detail;
    std::uint8_t next;
    const std::vector<std::uint8_t> whole = IpPayload(s, next);
    const int end = std::min<int>(offset + length, static_cast<int>(whole.size()));
    std::vector<std::uint8_t> piece(whole.begin() + std::min<int>(offset, end),
                                    whole.begin() + end);
    if (s.ipVersion == 6) return Frame(s, piece, next, true, offset, more, id);
    FrameSpec v4 = s;
    v4.fragmentField = static_cast<std::uint16_t>((more ? 0x2000 : 0) | (offset / 8));
    return Frame(v4, piece, next, false, 0, false, id);
}

// The station's ICMP (ICMPv6 for an IPv6 probe) error of `type` and `code`
// about the probe `s` came in as: its IP header and `quotedBytes` bytes of
// what follows. Without tags on `s`.
inline std::vector<std::uint8_t> BuildIcmpError(const FrameSpec& s, std::uint8_t type,
                                                std::uint8_t code, int quotedBytes) {
    const std::vector<std::uint8_t> probe = BuildFrame(s);
    const int ipHeader = s.ipVersion == 6 ? 40 : 20 + s.ipOptionBytes;
    const std::size_t end = std::min<std::size_t>(probe.size(), 14u + ipHeader + quotedBytes);
    std::vector<std::uint8_t> message = {type, code, 0, 0, 0, 0, 0, 0};
    message.insert(message.end(), probe.begin() + 14, probe.begin() + static_cast<long>(end));
    FrameSpec error = s;
    error.Outgoing();
    error.protocol = s.ipVersion == 6 ? 58 : 1;
    error.extensionHeaders.clear();
    error.data.clear();
    return frames_detail::Frame(error, message, error.protocol, false, 0, false, 0x5151);
}

// Bytes that follow the IP header in an unfragmented datagram of `s`.
inline int IpPayloadSize(const FrameSpec& s) {
    std::uint8_t next;
    return static_cast<int>(frames_detail::IpPayload(s, next).size());
}

// The frame with its Ethernet header (and tags) replaced by a Linux cooked
// header (version 1 or 2) with `packetType` (0 to this host, 4 outgoing), or
// dropped for a raw IP capture (`cookedVersion` 0).
inline std::vector<std::uint8_t> Reframe(const std::vector<std::uint8_t>& ethernet,
                                         int cookedVersion, int packetType) {
    std::size_t offset = 12;
    std::uint16_t type = static_cast<std::uint16_t>((ethernet[12] << 8) | ethernet[13]);
    while ((type == 0x8100 || type == 0x88A8) && offset + 6 <= ethernet.size()) {
        offset += 4;
        type = static_cast<std::uint16_t>((ethernet[offset] << 8) | ethernet[offset + 1]);
    }
    offset += 2;
    std::vector<std::uint8_t> f;
    if (cookedVersion == 1) {
        frames_detail::Put16(f, packetType);
        frames_detail::Put16(f, 1);  // Ethernet hardware
        frames_detail::Put16(f, 6);
        f.insert(f.end(), ethernet.begin() + 6, ethernet.begin() + 12);  // the sender's address
        f.insert(f.end(), {0, 0});
        frames_detail::Put16(f, type);
    } else if (cookedVersion == 2) {
        frames_detail::Put16(f, type);
        f.insert(f.end(), {0, 0, 0, 0, 0, 2});  // reserved, interface index 2
        frames_detail::Put16(f, 1);
        f.push_back(static_cast<std::uint8_t>(packetType));
        f.push_back(6);
        f.insert(f.end(), ethernet.begin() + 6, ethernet.begin() + 12);
        f.insert(f.end(), {0, 0});
    }
    f.insert(f.end(), ethernet.begin() + static_cast<long>(offset), ethernet.end());
    return f;
}

}  // namespace vellox::testing
