#pragma once
// The rules of the status bar's three live panes, kept free of widgets.
#include <atomic>
#include <cstdint>
#include <string>

namespace vellox {

// Buffer light states and their bitmaps.
enum LightState : int { kLightGreen = 0, kLightYellow = 1, kLightRed = 2 };
int LightBitmap(int state);

// The light state after a refresh with `buffersFree` free buffers. Counts
// of exactly 10 or 30 keep the state as it was.
int NextLightState(int buffersFree, int state);

std::string ClockText(int hour, int minute);
std::string BuffersText(int buffersFree);
// Wraps the counter back to 0 once it reaches 999998, then formats it.
std::string PacketsText(std::atomic<std::uint32_t>& packets);
// What the capture lost, after the count: " (12 dropped)" for frames,
// " (12 dropped, 3 reports lost)" once reports went too; empty while nothing is lost.
std::string LossText(std::uint64_t dropped, std::uint64_t reportsLost);

}  // namespace vellox
