/*
 * Loads the user's settings from the profile and publishes them to readers that take no lock. A
 * reload holds reloadMutex, stores the single limits in atomics of their own, then appends a
 * complete new record and points `current` at it. The limits change one by one and before the
 * record, so a reader may briefly see new limits beside the old record. Until the first reload,
 * readers get the built-in defaults.
 */
#include "engine/DetectionSettings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <deque>
#include <mutex>
#include <string>

#include "engine/ProfileList.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {

namespace {

std::mutex reloadMutex;
// Every record published: reloads are few (a start, an Options change), and
// a reader may still hold an older one.
std::deque<DetectionSettings> records;  // guarded by reloadMutex
// Gives `current` a target before the first reload, so CurrentDetectionSettings never meets a null
// pointer.
const DetectionSettings kFirstRecord{};
std::atomic<const DetectionSettings*> current{&kFirstRecord};
std::atomic<std::int32_t> reportLimit{profile::defaults::kReportLimit};
// The shift by 20 turns megabytes into bytes. The value is widened to 64 bits first, because 4096
// megabytes would no longer fit in 32.
std::atomic<std::int64_t> logFileBudget{std::int64_t{profile::defaults::kLogFileLimit} << 20};
std::atomic<std::int32_t> logFileKeep{profile::defaults::kLogFileKeep};
std::atomic<std::int64_t> fragmentBudget{std::int64_t{profile::defaults::kFragmentMemory} << 20};
std::atomic<std::int64_t> scanWindow{std::int64_t{profile::defaults::kScanWindow} * 1000};
std::atomic<int> scanPorts{profile::defaults::kScanPorts};
std::atomic<int> scanAddresses{profile::defaults::kScanAddresses};

// An entry of Advanced within [low, high]; its default otherwise.
int AdvancedWithin(const char* key, int fallback, int low, int high) {
    // A value out of range is replaced by the default, not moved to the nearest bound: with bounds
    // 2 and 16, an entry of 17 does not become 16.
    const int value = Profile().GetProfileInt(profile::kAdvanced, key, fallback);
    return value >= low && value <= high ? value : fallback;
}

// Decimal text to integer as the C library's conversion reads it: leading
// blanks, an optional sign, digits up to the first non-digit; no digits give
// 0. Values beyond the int range saturate instead of overflowing.
std::int32_t LeadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // For example, "-12ab" gives -12 and "80/tcp" gives 80.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps `value` far from overflowing, while it is already large enough to
        // saturate below. The bound is one above INT_MAX because 2147483648 is still valid after a
        // minus sign.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Relaxed order is enough for these getters: each returns one independent number and no other data
// is reached through it.
std::int32_t ReportLimitPerSecond() { return reportLimit.load(std::memory_order_relaxed); }
std::int64_t LogFileBudgetBytes() { return logFileBudget.load(std::memory_order_relaxed); }
std::int32_t LogFileKeep() { return logFileKeep.load(std::memory_order_relaxed); }
std::int64_t FragmentBudgetBytes() { return fragmentBudget.load(std::memory_order_relaxed); }
std::int64_t ScanWindowMilliseconds() { return scanWindow.load(std::memory_order_relaxed); }
int ScanPortThreshold() { return scanPorts.load(std::memory_order_relaxed); }
int ScanAddressThreshold() { return scanAddresses.load(std::memory_order_relaxed); }

const DetectionSettings& CurrentDetectionSettings() {
    // Pairs with the release store at the end of a reload, so whoever sees the new pointer also
    // sees the filled record behind it.
    return *current.load(std::memory_order_acquire);
}

DetectionSettings GetDetectionSettings(bool reload) {
    if (!reload) return CurrentDetectionSettings();

    std::lock_guard<std::mutex> lock(reloadMutex);
    const int answerMode = Profile().GetProfileInt(profile::kAdvanced, profile::kAnswerMode,
                                                   profile::defaults::kAnswerModeDetection);
    // A negative entry is taken as its default.
    const int limit = Profile().GetProfileInt(profile::kSettings, profile::kReportLimit,
                                              profile::defaults::kReportLimit);
    const int megabytes = Profile().GetProfileInt(profile::kSettings, profile::kLogFileLimit,
                                                  profile::defaults::kLogFileLimit);
    const int keep = Profile().GetProfileInt(profile::kSettings, profile::kLogFileKeep,
                                             profile::defaults::kLogFileKeep);
    logFileKeep.store(keep >= 0 ? keep : profile::defaults::kLogFileKeep);
    reportLimit.store(limit >= 0 ? limit : profile::defaults::kReportLimit);
    logFileBudget.store(std::int64_t{megabytes >= 0 ? megabytes : profile::defaults::kLogFileLimit}
                        << 20);
    const int fragmentMegabytes = Profile().GetProfileInt(
        profile::kAdvanced, profile::kFragmentMemory, profile::defaults::kFragmentMemory);
    // Unlike the limits above, this one has a ceiling: 5000 becomes 1024, while 0 or a negative
    // entry gives the default.
    fragmentBudget.store(std::int64_t{fragmentMegabytes >= 1 ? std::min(fragmentMegabytes, 1024)
                                                             : profile::defaults::kFragmentMemory}
                         << 20);
    scanWindow.store(
        std::int64_t{AdvancedWithin(profile::kScanWindow, profile::defaults::kScanWindow, 1, 3600)} *
        1000);
    scanPorts.store(AdvancedWithin(profile::kScanPorts, profile::defaults::kScanPorts, 2, 16));
    scanAddresses.store(
        AdvancedWithin(profile::kScanAddresses, profile::defaults::kScanAddresses, 2, 16));
    CProfileList list(profile::kSafeports, profile::kSafeportFormat, profile::kSafeportCount);
    list.ReadList();
    // The table holds kSafePortSlots - 1 ports and its terminating 0, so a
    // hundredth non-empty entry of the list is not taken.
    std::int32_t ports[kSafePortSlots] = {};
    int used = 0;
    for (int i = 0; i < list.Count() && used < kSafePortSlots - 1; ++i) {
        // The first empty entry ends the list, so ports after a gap are not taken.
        if (list.Entry(i).empty()) break;
        ports[used++] = LeadingInteger(list.Entry(i));
    }

    // Starting from the current record means that an answer mode outside 0 to 2 keeps the previous
    // mode instead of falling back to the default.
    DetectionSettings next = CurrentDetectionSettings();
    if (answerMode >= 0 && answerMode <= 2) next.answerMode = answerMode;
    // All slots are copied, zeros included, so going from five ports to two leaves none of the old
    // ones behind.
    std::copy(std::begin(ports), std::end(ports), std::begin(next.safePorts));
    // Appending to a deque leaves its existing elements where they are, which references held by
    // readers rely on; a vector could move them. The record must be complete before the store
    // below makes it visible.
    records.push_back(next);
    current.store(&records.back(), std::memory_order_release);
    return next;
}

}  // namespace vellox
