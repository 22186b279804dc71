#pragma once
// The window's reading end of a channel to a capture process: any connected
// stream socket (today the socket pair of the process the window starts; a
// socket of a running system service would do as well). Each message goes
// where the window shows it, until the channel closes or sends damage.
#include <atomic>
#include <cstdint>

namespace vellox {

class ReportSink;
class ReportTarget;

struct ChannelOutputs {
    ReportTarget& window;  // lines and error boxes
    ReportSink& display;   // attacks and held-back summaries: lines, tray, dialogs
    // Shown: the packets counted before this channel, then its own added,
    // so that the count goes on over a restart as one monitor's would.
    std::atomic<std::uint32_t>& packets;
    std::uint32_t packetsBefore = 0;
    std::atomic<std::int32_t>& buffersFree;
    // Frames lost, kernel and interface together, counted the same way.
    std::atomic<std::uint64_t>& dropped;
    std::uint64_t droppedBefore = 0;
    // Reports the capture's pipeline had no room for, counted the same way.
    std::atomic<std::uint64_t>& reportsLost;
    std::uint64_t reportsLostBefore = 0;
};

struct ChannelEnd {
    bool stopped = false;  // the process said it had stopped
    int code = 0;          // and with this code
    bool damaged = false;  // the stream broke its format (told in the window)
};

// Reads `fd` until it closes; returns how the channel ended.
ChannelEnd CarryMonitorChannel(int fd, const ChannelOutputs& outputs);

}  // namespace vellox
