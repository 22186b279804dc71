#pragma once
// A capture's time stamp as microseconds since the epoch. A file may hold any
// stamp (pcapng's resolution and offset scale it freely); only those whose
// microseconds, and those of their whole second, fit in 64 bits are taken,
// a little under 292,000 years either side of 1970. Any other is a damaged
// record, never a wrapped number.
#include <cstdint>
#include <limits>

namespace vellox {

inline constexpr std::int64_t kLatestStampSecond =
    std::numeric_limits<std::int64_t>::max() / 1000000 - 1;
inline constexpr std::int64_t kLatestStampMicros = kLatestStampSecond * 1000000;

// False, with `micros` untouched, when `seconds` plus `fraction`
// microseconds lies outside ±kLatestStampMicros.
inline bool StampMicros(std::int64_t seconds, std::int64_t fraction, std::int64_t& micros) {
    std::int64_t whole = 0;
    std::int64_t total = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000000}, &whole) ||
        __builtin_add_overflow(whole, fraction, &total)) {
        return false;
    }
    if (total > kLatestStampMicros || total < -kLatestStampMicros) return false;
    micros = total;
    return true;
}

}  // namespace vellox
