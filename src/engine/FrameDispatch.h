#pragma once
// Entry of every captured frame into the engine.
#include <atomic>
#include <cstdint>

#include "engine/ReportTarget.h"
#include "engine/Station.h"

namespace vellox {

// Frames handed to DispatchFrame; the status bar shows it and sets it back
// to 0 once it passes 999997. Both counters are written by the thread that
// dispatches only, and read anywhere.
extern std::atomic<std::uint32_t> PacketsProcessed;
// Frames handed to DispatchFrame since the program started, never set back:
// the number of the frame being checked, which its reports carry.
extern std::atomic<std::uint64_t> FramesDispatched;

// Counts, decodes and checks one frame exactly as the driver delivered it,
// framed as CaptureLinkType says. Fragments wait in the reassembly until
// their datagram is whole. `arrivalMicros` (0: unknown) stamps the reports
// it raises.
void DispatchFrame(const std::uint8_t* frame, int length, ReportTarget& target,
                   std::int64_t arrivalMicros = 0);

}  // namespace vellox
