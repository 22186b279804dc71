#pragma once
// What every packet device has in common: the event table, the decoding of
// the device-control requests and the queue of posted reads, which are filled
// oldest first. A device supplies the adapter operations and the frames.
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

    bool IsOpen() const { return open_; }
    bool ValidEvent(DriverEvent event) const;
    int PendingReads() const { return static_cast<int>(pendingReads_.size()); }
    // Fills the oldest posted read with `frame`, cut to the size of the read;
    // `arrivalMicros` is when it arrived (0: unknown, the engine takes its clock).
    void CompleteRead(const std::uint8_t* frame, std::uint32_t length,
                      std::int64_t arrivalMicros = 0);
    // Ends the oldest posted read with `error` and no data.
    void FailRead(std::uint32_t error);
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
};

}  // namespace vellox
