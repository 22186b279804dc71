#include "report/LocalZone.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace vellox {

namespace {

// Counts the zone's re-readings, so a kept local time is known to be stale.
std::atomic<unsigned> zoneReadings{0};

}  // namespace

void RefreshLocalZone() {
    static std::mutex mutex;
    static std::optional<std::string> lastTz;
    static bool refreshed = false;
    static std::chrono::steady_clock::time_point last;
    std::lock_guard<std::mutex> lock(mutex);
    const char* tz = std::getenv("TZ");
    const std::optional<std::string> now = tz ? std::optional<std::string>(tz) : std::nullopt;
    const auto moment = std::chrono::steady_clock::now();
    if (refreshed && now == lastTz && moment - last < std::chrono::seconds(1)) return;
    tzset();
    zoneReadings.fetch_add(1, std::memory_order_release);
    refreshed = true;
    lastTz = now;
    last = moment;
}

unsigned LocalZoneReadings() { return zoneReadings.load(std::memory_order_acquire); }

const std::tm& LocalTimeOf(std::time_t moment) {
    RefreshLocalZone();
    struct Kept {
        bool valid = false;
        std::time_t moment = 0;
        unsigned reading = 0;
        std::tm local{};
    };
    thread_local Kept kept;
    const unsigned reading = LocalZoneReadings();
    if (!kept.valid || kept.moment != moment || kept.reading != reading) {
        localtime_r(&moment, &kept.local);
        kept.valid = true;
        kept.moment = moment;
        kept.reading = reading;
    }
    return kept.local;
}

}  // namespace vellox
