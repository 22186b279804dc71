#include "platform/CaptureStatistics.h"

#include <atomic>
#include <mutex>

namespace vellox {
namespace {

std::mutex statisticsMutex;
CaptureStatistics latest;  // guarded by statisticsMutex
std::atomic<std::uint64_t> beats{0};
std::atomic<bool> active{false};

}  // namespace

void PublishCaptureStatistics(const CaptureStatistics& statistics) {
    std::lock_guard<std::mutex> lock(statisticsMutex);
    latest = statistics;
}

CaptureStatistics LatestCaptureStatistics() {
    std::lock_guard<std::mutex> lock(statisticsMutex);
    return latest;
}

void NoteCaptureAlive() { beats.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t CaptureBeats() { return beats.load(std::memory_order_relaxed); }
void NoteCaptureActive() { active.store(true); }
bool CaptureActive() { return active.load(); }

}  // namespace vellox
