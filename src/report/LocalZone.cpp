#include "report/LocalZone.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace vellox {

namespace {

// Counts the zone's re-readings, so a kept local time is known to be stale.
std::atomic<unsigned> zoneReadings{0};

// The environment as this thread last read TZ from it. setenv and unsetenv
// put a new entry in TZ's place, move the entries or change the table, so
// while table, place, entry and end stay, TZ is the one last read, and the
// report need not search the environment for it.
struct EnvironmentMark {
    char** table = nullptr;
    std::size_t count = 0;      // entries; the table ends there
    std::size_t place = 0;      // TZ's entry, or `count` when there is none
    const char* entry = nullptr;

    bool Holds() const {
        return table != nullptr && table == environ && table[count] == nullptr &&
               (count == 0 || table[count - 1] != nullptr) &&
               (place == count || table[place] == entry);
    }
    void Take() {
        table = environ;
        count = 0;
        place = 0;
        entry = nullptr;
        if (table == nullptr) return;
        bool found = false;
        for (; table[count] != nullptr; ++count) {
            if (!found && std::strncmp(table[count], "TZ=", 3) == 0) {
                found = true;
                place = count;
                entry = table[count];
            }
        }
        if (!found) place = count;
    }
};

std::chrono::steady_clock::time_point CoarseNow() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

void RefreshLocalZone() {
    // Each report asks: while this thread's look is younger than a second
    // and the environment stands as it was, nothing has changed.
    thread_local EnvironmentMark mark;
    thread_local std::chrono::steady_clock::time_point looked;
    const auto now = CoarseNow();
    if (mark.Holds() && now - looked < std::chrono::seconds(1)) return;
    mark.Take();
    looked = now;

    static std::mutex mutex;
    static std::optional<std::string> lastTz;
    static bool refreshed = false;
    static std::chrono::steady_clock::time_point last;
    std::lock_guard<std::mutex> lock(mutex);
    const char* tz = std::getenv("TZ");
    const std::optional<std::string> current = tz ? std::optional<std::string>(tz) : std::nullopt;
    if (refreshed && current == lastTz && now - last < std::chrono::seconds(1)) return;
    tzset();
    zoneReadings.fetch_add(1, std::memory_order_release);
    refreshed = true;
    lastTz = current;
    last = now;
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
