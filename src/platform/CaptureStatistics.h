#pragma once
// What the capture says of itself, for the monitor's health reports: the
// counters libpcap keeps for a live interface, and a beat from the capture
// loop so that a stuck loop can be told from a quiet line. Written by the
// capture's thread, read by any.
#include <cstdint>

namespace vellox {

struct CaptureStatistics {
    bool live = false;                  // counters of a live interface are known
    std::uint64_t received = 0;         // frames the kernel handed to the capture
    std::uint64_t droppedKernel = 0;    // lost in the capture's buffer
    std::uint64_t droppedInterface = 0; // lost by the interface or its driver
};

void PublishCaptureStatistics(const CaptureStatistics& statistics);
CaptureStatistics LatestCaptureStatistics();

// Each pass of the capture loop; the count of passes so far.
void NoteCaptureAlive();
std::uint64_t CaptureBeats();
// Set once frames can arrive (the interface activated, the file opened).
void NoteCaptureActive();
bool CaptureActive();

}  // namespace vellox
