#pragma once
// One IPv4 or IPv6 address as a value: compared, hashed and printed the same
// way everywhere (reports, the log file, the tray, mail, the viewers).
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vellox {

class IpAddress {
public:
    enum class Family : std::uint8_t { V4 = 4, V6 = 6 };

    // The unspecified IPv4 address 0.0.0.0.
    IpAddress() = default;

    static IpAddress FromV4(std::uint32_t addressNetworkOrder) {
        IpAddress address;
        address.AssignV4(addressNetworkOrder);
        return address;
    }
    static IpAddress FromV6(const std::uint8_t bytes[16]) {
        IpAddress address;
        address.AssignV6(bytes);
        return address;
    }
    // The same in place: the frame decoder fills its records once per frame,
    // and a temporary copied in costs a stalled reload each time.
    void AssignV4(std::uint32_t addressNetworkOrder) {
        family_ = Family::V4;
        bytes_ = {};
        std::memcpy(bytes_.data(), &addressNetworkOrder, 4);
    }
    void AssignV6(const std::uint8_t bytes[16]) {
        family_ = Family::V6;
        std::memcpy(bytes_.data(), bytes, 16);
    }
    // An IPv6 address, or the IPv4 address it maps (::ffff:a.b.c.d), so that a
    // dual-stack socket's IPv4 peer is the same value as the plain one.
    static IpAddress FromV6Unmapped(const std::uint8_t bytes[16]);
    // Dotted quad or any IPv6 text inet_pton takes; nothing for other text.
    static std::optional<IpAddress> Parse(std::string_view text);

    Family family() const { return family_; }
    bool IsV4() const { return family_ == Family::V4; }
    bool IsV6() const { return family_ == Family::V6; }
    // The IPv4 address in network order (0 for an IPv6 address).
    std::uint32_t V4NetworkOrder() const;
    // 4 or 16 bytes in network order.
    const std::uint8_t* bytes() const { return bytes_.data(); }
    std::size_t size() const { return IsV6() ? 16 : 4; }

    // "10.0.0.7", or the RFC 5952 form "2001:db8::7".
    std::string Text() const;
    // The same text written at `out` (room for kMaxTextLength bytes, no NUL
    // added), for outputs that print into a buffer of their own; returns its end.
    static constexpr std::size_t kMaxTextLength = 45;
    char* WriteText(char* out) const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
    friend std::strong_ordering operator<=>(const IpAddress&, const IpAddress&) = default;

    std::size_t Hash() const;

private:
    Family family_ = Family::V4;
    std::array<std::uint8_t, 16> bytes_{};  // IPv4 uses the first four
};

struct IpAddressHash {
    std::size_t operator()(const IpAddress& address) const { return address.Hash(); }
};

}  // namespace vellox
