#pragma once
// The receive loop: fifteen reads stay posted at the device, the oldest
// completed one is handed on, and its buffer is posted again at once.
#include <cstdint>

#include "capture/PacketRequests.h"
#include "engine/ReportTarget.h"
#include "platform/PacketDriver.h"

namespace vellox {

inline constexpr int kReceiveBufferCount = 15;
inline constexpr int kReceiveWaitMs = 100;

// One posted read, laid out as the device has always been handed it.
struct ReceiveBuffer {
    Overlapped overlapped;
    std::uint32_t bytesReturned;
    std::uint8_t data[1516];
    std::int32_t size;  // what the read offers: kMaxFrameSize
    std::uint8_t posted;
};

static_assert(sizeof(ReceiveBuffer) == 1548);

// What the log window reports as allocated for the buffers.
inline constexpr int kReceiveBufferBytes = kReceiveBufferCount * 1548;

// Where completed frames go: DispatchFrame unless a test puts its own sink in.
using FrameSink = void (*)(const std::uint8_t* frame, int length, std::int64_t arrivalMicros,
                           ReportTarget& target);
void SetFrameSink(FrameSink sink);

// Posts one read; 0, or -1 after the fatal path when there is no event for it.
int ReceiveSingleBlock(Device& device, ReceiveBuffer& buffer, ReportTarget& target);
// What BeginReceiving returns when the device's interface went away; the
// monitor thread then waits for it and starts the driver again.
inline constexpr int kReceiveInterfaceLost = 1;
// Runs until StopEvent is set; 0 when stopped through it, -1 after a fatal
// path, kReceiveInterfaceLost. Closes the device in every case.
int BeginReceiving(Device& device, ReportTarget& target);

}  // namespace vellox
