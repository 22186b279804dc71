#pragma once
// The messages between the desktop window and the capture program that
// serves it. Each message is a frame: a 4-byte little-endian length, then
// that many bytes: a version byte, a kind byte and the kind's fields
// (integers little-endian, texts as a 4-byte length and their bytes).
// The window treats whatever comes from the other side as untrusted: every
// length is checked against the bytes there are and against the limits below.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/AttackEvent.h"
#include "platform/CaptureStatistics.h"
#include "report/ReportSink.h"

namespace vellox {

inline constexpr std::uint8_t kMonitorMessageVersion = 1;
// Above this a frame is refused as damaged (a report's lines are far less).
inline constexpr std::uint32_t kMonitorFrameLimit = 256 * 1024;
inline constexpr std::uint32_t kMonitorLinesLimit = 4096;
inline constexpr std::uint32_t kMonitorCountsLimit = 16;

enum class MonitorMessageKind : std::uint8_t {
    // From the capture program.
    Lines = 1,     // log-window lines that belong together
    Attack = 2,    // a report that passed the limits, for the dialogs and the tray
    HeldBack = 3,  // the summary of a second's held-back reports
    Counters = 4,  // packets processed, receive buffers free [, frames the capture lost
                   // [, reports it lost]]
    Error = 5,     // an error box: text and caption
    Stopped = 6,   // the receive loop has ended (code)
    // From the window.
    Stop = 16,
    ReloadSettings = 17,
};

struct MonitorMessage {
    MonitorMessageKind kind = MonitorMessageKind::Lines;
    std::vector<std::string> lines;  // Lines; Error: text, caption
    AttackEvent event;               // Attack
    HeldBackSummary summary;         // HeldBack
    std::uint32_t packets = 0;       // Counters
    std::int32_t buffersFree = 0;    // Counters
    // Counters of a live capture also carry the frames it lost so far; a
    // sender that knows none (reading a file, or an older program) leaves
    // the two fields out of the frame, and its counters still decode.
    bool dropsKnown = false;
    std::uint64_t droppedKernel = 0;     // lost in the capture's buffer
    std::uint64_t droppedInterface = 0;  // lost by the interface or its driver
    // After the drops, the reports the live capture's pipeline had no room
    // for; a sender without it (an older program) ends the frame before.
    bool reportsLostKnown = false;
    std::uint64_t reportsLost = 0;
    std::int32_t code = 0;           // Stopped
};

// The counters to send: the drop counts and the reports lost go along once
// the capture is live.
MonitorMessage CountersMessage(std::uint32_t packets, std::int32_t buffersFree,
                               const CaptureStatistics& capture,
                               std::uint64_t reportsLost = 0);
// Whether two counters messages say the same (then the second need not go).
bool SameCounters(const MonitorMessage& a, const MonitorMessage& b);

// One whole frame, length prefix included.
std::string EncodeMonitorMessage(const MonitorMessage& message);

// Gathers the bytes of a stream and hands out its whole frames.
class MonitorMessageDecoder {
  public:
    enum class Result { Message, NeedMore, Damaged };

    void Feed(const void* data, std::size_t size);
    // Message: `message` holds the next one. Damaged: the stream cannot be
    // trusted any further, `error` says why; every later call says so again.
    Result Next(MonitorMessage& message, std::string& error);

  private:
    std::string buffer_;
    std::size_t start_ = 0;
    std::string damage_;
};

// Parses one frame's body (without the length prefix); false with `error`.
bool DecodeMonitorBody(const std::uint8_t* data, std::size_t size, MonitorMessage& message,
                       std::string& error);

}  // namespace vellox
