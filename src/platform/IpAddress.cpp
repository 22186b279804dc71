#include "platform/IpAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace vellox {

IpAddress IpAddress::FromV6Unmapped(const std::uint8_t bytes[16]) {
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        std::uint32_t v4;
        std::memcpy(&v4, bytes + 12, 4);
        return FromV4(v4);
    }
    return FromV6(bytes);
}

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // INET6_ADDRSTRLEN counts the terminating null, so text of that length cannot be an address.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string copy(text);
    std::uint8_t bytes[16];
    if (inet_pton(AF_INET, copy.c_str(), bytes) == 1) {
        std::uint32_t v4;
        std::memcpy(&v4, bytes, 4);
        return FromV4(v4);
    }
    if (inet_pton(AF_INET6, copy.c_str(), bytes) == 1) return FromV6(bytes);
    return std::nullopt;
}

std::uint32_t IpAddress::V4NetworkOrder() const {
    if (!IsV4()) return 0;
    std::uint32_t v4;
    std::memcpy(&v4, bytes_.data(), 4);
    return v4;
}

std::string IpAddress::Text() const {
    char text[kMaxTextLength];
    return std::string(text, WriteText(text));
}

static_assert(IpAddress::kMaxTextLength + 1 == INET6_ADDRSTRLEN);

char* IpAddress::WriteText(char* out) const {
    if (IsV4()) {
        // By hand: every report prints its addresses several times, and the
        // library's formatting goes through sprintf.
        for (std::size_t i = 0; i < 4; ++i) {
            unsigned value = bytes_[i];
            if (i > 0) *out++ = '.';
            if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
            if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
            *out++ = static_cast<char>('0' + value % 10);
        }
        return out;
    }
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, bytes_.data(), text, sizeof text);
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

std::size_t IpAddress::Hash() const {
    // FNV-1a over the family and the address bytes.
    std::uint64_t hash = 1469598103934665603ULL ^ static_cast<std::uint8_t>(family_);
    // Stops at size(), so IPv4 hashes four bytes.
    for (std::size_t i = 0; i < size(); ++i) {
        hash ^= bytes_[i];
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

}  // namespace vellox
