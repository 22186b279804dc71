/*
 * Applies the current TZ setting through tzset, skipping the call while TZ is unchanged and the
 * last one is under a second old; a mutex guards the state kept between calls.
 */
#include "engine/LocalZone.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace vellox {

void RefreshLocalZone() {
    static std::mutex mutex;
    static std::optional<std::string> lastTz;
    static bool refreshed = false;
    static std::chrono::steady_clock::time_point last;
    std::lock_guard<std::mutex> lock(mutex);
    const char* tz = std::getenv("TZ");
    // An unset TZ is kept as nullopt, so it differs from a TZ set to nothing.
    const std::optional<std::string> now = tz ? std::optional<std::string>(tz) : std::nullopt;
    const auto moment = std::chrono::steady_clock::now();
    if (refreshed && now == lastTz && moment - last < std::chrono::seconds(1)) return;
    tzset();
    refreshed = true;
    lastTz = now;
    last = moment;
}

}  // namespace vellox
