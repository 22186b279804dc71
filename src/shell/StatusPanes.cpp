#include "shell/StatusPanes.h"

#include <cstdio>

#include "pages/Commands.h"

namespace vellox {

int LightBitmap(int state) {
    switch (state) {
        case kLightYellow:
            return kBitmapYellow;
        case kLightRed:
            return kBitmapRed;
        default:
            return kBitmapGreen;
    }
}

int NextLightState(int n, int state) {
    if (n > 30) return kLightGreen;
    if (n > 10 && n < 30) return kLightYellow;
    if (n < 10) return kLightRed;
    return state;
}

std::string ClockText(int hour, int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "  %02i:%02i", hour, minute);
    return text;
}

std::string BuffersText(int buffersFree) {
    char text[24];
    std::snprintf(text, sizeof text, "      %02i", buffersFree);
    return text;
}

std::string PacketsText(std::atomic<std::uint32_t>& packets) {
    // Only this pane sets the counter back; a frame counted between the load
    // and the store is lost, which the wrap makes irrelevant.
    std::uint32_t value = packets.load(std::memory_order_relaxed);
    if (value >= 999998) {
        packets.store(0, std::memory_order_relaxed);
        value = 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "       %lu", static_cast<unsigned long>(value));
    return text;
}

std::string LossText(std::uint64_t dropped, std::uint64_t reportsLost) {
    std::string parts;
    if (dropped > 0) parts = std::to_string(dropped) + " dropped";
    if (reportsLost > 0) {
        if (!parts.empty()) parts += ", ";
        parts += std::to_string(reportsLost) + (reportsLost == 1 ? " report lost" : " reports lost");
    }
    return parts.empty() ? parts : " (" + parts + ")";
}

}  // namespace vellox
