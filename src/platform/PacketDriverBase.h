#pragma once
// What every packet device has in common: the event table, the decoding of
// the device-control requests and the queue of posted reads, which are filled
// oldest first, or completed in place while a receiver is set. A device
// supplies the adapter operations and the frames.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/PacketDriver.h"

namespace vellox {

class PacketDriverBase : public PacketDriver {
  public:
    std::uint32_t Open() override;
    void Close() override;
    DriverEvent CreateEvent() override;
    void CloseEvent(DriverEvent event) override;
    bool IsEventSet(DriverEvent event) override;
    int CountSet(const DriverEvent* events, int count) override;
    int WaitAny(const DriverEvent* events, int count, int timeoutMs) override;
    bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, Overlapped* request, std::uint32_t* bytesReturned,
                 std::uint32_t* error) override;
    bool Result(Overlapped* request, std::uint32_t* bytesReturned, bool wait,
                std::uint32_t* error) override;
    std::string FailureDetail() const override { return detail_; }
    // Runs Deliver with the receiver set: what it hands goes there.
    int ReceiveInPlace(FrameReceiver& receiver, int timeoutMs) override;
    // The last in-place batch: all of it had arrived before it was handed on.
    int ReadsWaiting(int posted) const override;

    // Events that may exist at one time; more fail like an exhausted system.
    static constexpr int kMaxEvents = 256;

  protected:
    // The adapter operations; each returns 0 or an error number.
    virtual std::uint32_t OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    virtual std::uint32_t BindDevice(const std::string& adapterKey) = 0;
    virtual std::string DeviceName() = 0;
    virtual std::uint32_t DeviceAddress(std::uint8_t address[6]) = 0;
    virtual std::uint32_t SetPacketFilter(std::uint32_t filter) = 0;
    // Completes posted reads with the frames that have arrived (CompleteRead,
    // FailRead), waiting at most `timeoutMs` for the first; when nothing can
    // arrive it still waits, so that callers never spin. False: the wait failed.
    virtual bool Deliver(int timeoutMs) = 0;

    // Frames one in-place batch hands on at most: about 5 ms of a saturated
    // gigabit line, so that a stop request or a quiet second is never held up.
    static constexpr int kInPlaceBatch = 8192;

    bool IsOpen() const { return open_; }
    bool ValidEvent(DriverEvent event) const;
    // How many frames Deliver may hand out now: one per posted read, or an
    // in-place batch.
    int FramesWanted() const {
        return receiver_ != nullptr ? kInPlaceBatch : static_cast<int>(pendingReads_.size());
    }
    // Hands `frame` on: to the receiver in place, else into the oldest posted
    // read, cut to the size of the read. `arrivalMicros` is when it arrived
    // (0: unknown, the engine takes its clock).
    void CompleteRead(const std::uint8_t* frame, std::uint32_t length,
                      std::int64_t arrivalMicros = 0);
    // Ends the oldest posted read (or tells the receiver) with `error` and no data.
    void FailRead(std::uint32_t error);
    // Frames handed on in place are cut to this (the link type's longest frame).
    void SetLongestFrame(std::uint32_t length) { longestFrame_ = length; }
    // Frames handed on since the device was opened, both ways.
    std::uint64_t FramesHanded() const { return framesHanded_; }
    void SetFailureDetail(std::string detail) { detail_ = std::move(detail); }

  private:
    struct PendingRead {
        Overlapped* request;
        std::uint8_t* buffer;
        std::uint32_t size;
    };

    void Signal(DriverEvent event);
    // Runs one request that completes at once; 0 or an error number.
    std::uint32_t Execute(std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize,
                          std::uint8_t* out, std::uint32_t outSize, std::uint32_t* bytes);

    bool open_ = false;
    // Per handle - 1: free, reset, signalled, or reset with a read posted on it.
    std::vector<std::uint8_t> eventState_;
    std::vector<DriverEvent> freeEvents_;
    std::deque<PendingRead> pendingReads_;
    std::string detail_;
    FrameReceiver* receiver_ = nullptr;  // set while ReceiveInPlace runs
    int handed_ = 0;                     // by the running in-place batch
    int lastBatch_ = 0;
    std::uint32_t longestFrame_ = kLongestEthernetFrame;
    std::uint64_t framesHanded_ = 0;
};

}  // namespace vellox
