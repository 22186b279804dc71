#include "capture/ReceiveLoop.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "capture/FatalExit.h"
#include "capture/MonitorState.h"
#include "capture/MonitorThread.h"
#include "engine/AttackReport.h"
#include "engine/FrameDispatch.h"

namespace vellox {

namespace {

std::atomic<FrameSink> frameSink{nullptr};

void HandOn(const std::uint8_t* frame, int length, std::int64_t arrivalMicros,
            ReportTarget& target) {
    FrameSink sink = frameSink.load(std::memory_order_relaxed);
    if (sink != nullptr) {
        sink(frame, length, arrivalMicros, target);
    } else {
        DispatchFrame(frame, length, target, arrivalMicros);
    }
}

// The end of every fatal path: box, device closed, StopEvent set, process ended.
void FailFatally(Device& device, ReportTarget& target, const char* text) {
    ShowCaptureError(target, std::string(text) + kFailureTrailer);
    CloseDevice(device);
    StopEvent.Set();
    FatalExit(1);
}

// Says why a read failed, in the device's words; the frame is handed on all
// the same (a short frame is dropped).
void SayReadFailure(Device& device, ReportTarget& target, std::uint32_t error) {
    std::string text = "Read failed in BeginReceiving(...). Error #" + std::to_string(error);
    std::string detail = device->FailureDetail();
    target.AddLine(detail.empty() ? text : text + ": " + detail);
}

// The loop's side of reads completed in place.
class InPlaceReads : public FrameReceiver {
  public:
    InPlaceReads(Device& device, ReportTarget& target) : device_(device), target_(target) {}
    void Frame(const std::uint8_t* frame, std::uint32_t length,
               std::int64_t arrivalMicros) override {
        HandOn(frame, static_cast<int>(length), arrivalMicros, target_);
    }
    void Failed(std::uint32_t error) override {
        SayReadFailure(device_, target_, error);
        if (error == kDriverErrorDeviceNotConnected) interfaceLost_ = true;
        static const std::uint8_t kNothing[1] = {};
        HandOn(kNothing, 0, 0, target_);
    }

    // The interface went away: no read will complete again.
    bool InterfaceLost() const { return interfaceLost_; }

  private:
    Device& device_;
    ReportTarget& target_;
    bool interfaceLost_ = false;
};

void ReleaseBuffers(Device& device, ReceiveBuffer* buffers) {
    device->Close();  // first: it ends the reads still posted
    for (int i = 0; i < kReceiveBufferCount; ++i) {
        if (buffers[i].posted) device->CloseEvent(buffers[i].overlapped.event);
    }
    // The memory must outlive Close, since a posted read could still write into it. The device
    // object goes last because CloseEvent above is called through it.
    delete[] buffers;
    device.reset();
}

// The loop for a device that completes the posted reads in place: each pass
// hands on a whole batch of frames, as they lie in the device's memory.
int ReceiveInPlace(Device& device, ReceiveBuffer* buffers, ReportTarget& target) {
    InPlaceReads reads(device, target);
    for (;;) {
        BuffersFree.store(kReceiveBufferCount - device->ReadsWaiting(kReceiveBufferCount),
                          std::memory_order_relaxed);
        if (StopEvent.IsSet()) {
            ReleaseBuffers(device, buffers);
            AcknowledgeMonitorStop();
            return 0;
        }
        const int handed = device->ReceiveInPlace(reads, kReceiveWaitMs);
        if (handed < 0) {
            FailFatally(device, target, "Wait failed in BeginReceiving(...).");
            delete[] buffers;
            return -1;
        }
        if (reads.InterfaceLost()) {
            ReleaseBuffers(device, buffers);
            return kReceiveInterfaceLost;
        }
        // A quiet line still closes the report limits' second.
        if (handed == 0) TickReports(target);
    }
}

}  // namespace

void SetFrameSink(FrameSink sink) { frameSink.store(sink); }

int ReceiveSingleBlock(Device& device, ReceiveBuffer& buffer, ReportTarget& target) {
    // A null device takes the same fatal path as a failed event creation.
    DriverEvent event = device ? device->CreateEvent() : kNoEvent;
    if (event == kNoEvent) {
        FailFatally(device, target, "CreateEvent failed in ReceiveSingleBlock(...)!");
        return -1;
    }
    buffer.overlapped = Overlapped{};
    buffer.overlapped.event = event;
    buffer.bytesReturned = 0;
    std::uint32_t bytes = 0;
    std::uint32_t error = 0;
    const auto size = static_cast<std::uint32_t>(buffer.size);
    // Whatever the request says now, its completion is seen through the event.
    device->Control(kRequestRead, buffer.data, size, buffer.data, size, &buffer.overlapped, &bytes,
                    &error);
    // From here the buffer holds an open event, which is what ReleaseBuffers goes by.
    buffer.posted = 1;
    return 0;
}

int BeginReceiving(Device& device, ReportTarget& target) {
    BuffersFree.store(kReceiveBufferCount);
    target.AddLine("Starting network monitoring");

    ReceiveBuffer* buffers = new (std::nothrow) ReceiveBuffer[kReceiveBufferCount];
    if (buffers == nullptr) {
        FailFatally(device, target, "Eror alocationg memory for buffer");
        return -1;
    }
    // In posting order: the most recently posted read's event is last. The
    // buffers are listed beside their events, so that a position names both.
    DriverEvent events[kReceiveBufferCount];
    ReceiveBuffer* owners[kReceiveBufferCount];
    for (int i = 0; i < kReceiveBufferCount; ++i) {
        buffers[i].size = static_cast<std::int32_t>(kMaxFrameSize);
        buffers[i].posted = 0;
        if (ReceiveSingleBlock(device, buffers[i], target) == -1) {
            delete[] buffers;
            return -1;
        }
        events[i] = buffers[i].overlapped.event;
        owners[i] = &buffers[i];
    }
    char line[64];
    std::snprintf(line, sizeof line, "Allocated %i bytes for buffer", kReceiveBufferBytes);
    target.AddLine(line);
    target.AddLine("");

    MarkMonitorReceiving();
    if (device->HandsFramesInPlace()) return ReceiveInPlace(device, buffers, target);

    for (;;) {
        const int completed = device->CountSet(events, kReceiveBufferCount);
        BuffersFree.store(kReceiveBufferCount - completed, std::memory_order_relaxed);

        if (StopEvent.IsSet()) {
            ReleaseBuffers(device, buffers);
            AcknowledgeMonitorStop();
            return 0;
        }

        int position = device->WaitAny(events, kReceiveBufferCount, kReceiveWaitMs);
        if (position == kWaitTimeout) {
            // A quiet line still closes the report limits' second.
            TickReports(target);
            continue;
        }
        if (position < 0 || position >= kReceiveBufferCount) {
            FailFatally(device, target, "Wait failed in BeginReceiving(...).");
            delete[] buffers;
            return -1;
        }

        ReceiveBuffer* buffer = owners[position];
        std::uint32_t bytes = 0;
        std::uint32_t error = 0;
        if (!device->Result(&buffer->overlapped, &bytes, false, &error) &&
            error != kDriverErrorIoPending) {
            SayReadFailure(device, target, error);
            if (error == kDriverErrorDeviceNotConnected) {
                // The interface went away: no read will complete again.
                ReleaseBuffers(device, buffers);
                return kReceiveInterfaceLost;
            }
        }
        buffer->bytesReturned = bytes;
        HandOn(buffer->data, static_cast<int>(buffer->bytesReturned),
               ArrivalTime(buffer->overlapped), target);

        device->CloseEvent(buffer->overlapped.event);
        for (int i = position; i + 1 < kReceiveBufferCount; ++i) {
            events[i] = events[i + 1];
            owners[i] = owners[i + 1];
        }
        buffer->size = static_cast<std::int32_t>(kMaxFrameSize);
        buffer->posted = 0;
        if (ReceiveSingleBlock(device, *buffer, target) == -1) {
            delete[] buffers;
            return -1;
        }
        events[kReceiveBufferCount - 1] = buffer->overlapped.event;
        owners[kReceiveBufferCount - 1] = buffer;
    }
}

}  // namespace vellox
