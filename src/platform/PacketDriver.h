#pragma once
// The packet-capture device as the capture layer drives it: device-control
// requests that complete at once or later, completion events, and a wait on
// several events at a time. Live capture, capture files and the tests' fake
// all sit behind this interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vellox {

// Request codes: device type 0x8000, buffered, any access, function number * 4.
inline constexpr std::uint32_t kRequestQueryOid = 0x80000000;
inline constexpr std::uint32_t kRequestSetOid = 0x80000004;
inline constexpr std::uint32_t kRequestQueryStatistics = 0x80000008;
inline constexpr std::uint32_t kRequestRead = 0x80000010;
inline constexpr std::uint32_t kRequestAdapterName = 0x80000018;
inline constexpr std::uint32_t kRequestBind = 0x8000001C;

// Object identifiers.
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t kOidGenCurrentPacketFilter = 0x0001010E;
inline constexpr std::uint32_t kOidFirstGeneral = 0x01010101;  // below: statistics request
inline constexpr std::uint32_t kPacketTypePromiscuous = 0x00000020;

// The OID request record: Oid and Length (32-bit little-endian), then Length data bytes.
inline constexpr std::uint32_t kOidHeaderSize = 8;

// Longest frame a read delivers (Ethernet without the frame check sequence).
inline constexpr std::uint32_t kMaxFrameSize = 1514;
// Longest frames of the link types handed on in place: Ethernet with two
// VLAN tags, and the Linux cooked headers (the second version's 20 bytes)
// with one tag kept. Raw IP frames are bounded by the capture's snap length.
inline constexpr std::uint32_t kLongestEthernetFrame = 1522;
inline constexpr std::uint32_t kLongestCookedFrame = 1524;
// Longest adapter name the name request returns, terminator included.
inline constexpr std::uint32_t kAdapterNameSize = 32;

// Error numbers, with the values the program's messages have always shown.
inline constexpr std::uint32_t kDriverErrorInvalidFunction = 1;
inline constexpr std::uint32_t kDriverErrorFileNotFound = 2;
inline constexpr std::uint32_t kDriverErrorAccessDenied = 5;
inline constexpr std::uint32_t kDriverErrorInvalidHandle = 6;
inline constexpr std::uint32_t kDriverErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kDriverErrorInvalidData = 13;
inline constexpr std::uint32_t kDriverErrorGenFailure = 31;
inline constexpr std::uint32_t kDriverErrorHandleEof = 38;
inline constexpr std::uint32_t kDriverErrorNotSupported = 50;
inline constexpr std::uint32_t kDriverErrorInvalidParameter = 87;
inline constexpr std::uint32_t kDriverErrorOperationAborted = 995;
inline constexpr std::uint32_t kDriverErrorIoPending = 997;
inline constexpr std::uint32_t kDriverErrorDeviceNotConnected = 1167;

// Completion events: small positive handles; 0 is no event.
using DriverEvent = int;
inline constexpr DriverEvent kNoEvent = 0;

// Results of WaitAny besides the position of a signalled event.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// One request in flight. The status and byte words belong to the driver
// until the event is signalled.
struct Overlapped {
    std::uint32_t status = 0;         // 0, an error number, or kDriverErrorIoPending while running
    std::uint32_t bytesReturned = 0;  // bytes delivered when it completed
    std::uint32_t offset = 0;
    std::uint32_t offsetHigh = 0;
    DriverEvent event = kNoEvent;
};

// A read's offset words carry nothing in; on completion the driver puts the
// frame's arrival time there (microseconds since the epoch, UTC; 0 unknown),
// so the buffers keep their size and the time travels with its frame.
inline void SetArrivalTime(Overlapped& request, std::int64_t micros) {
    const auto bits = static_cast<std::uint64_t>(micros);
    request.offset = static_cast<std::uint32_t>(bits);
    request.offsetHigh = static_cast<std::uint32_t>(bits >> 32);
}
inline std::int64_t ArrivalTime(const Overlapped& request) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(request.offsetHigh) << 32) |
                                     request.offset);
}

// Where a device that hands frames in place puts them.
class FrameReceiver {
  public:
    virtual ~FrameReceiver() = default;
    // One frame; `frame` points into the device's own memory and is valid
    // only during the call.
    virtual void Frame(const std::uint8_t* frame, std::uint32_t length,
                       std::int64_t arrivalMicros) = 0;
    // A read that ended with `error` and no data.
    virtual void Failed(std::uint32_t error) = 0;
};

class PacketDriver {
  public:
    virtual ~PacketDriver() = default;

    // Opens the device: 0, or the error number.
    virtual std::uint32_t Open() = 0;
    // Closes the device; requests still running end without completing.
    virtual void Close() = 0;

    // A new manual-reset event, not signalled; kNoEvent when none can be made.
    virtual DriverEvent CreateEvent() = 0;
    virtual void CloseEvent(DriverEvent event) = 0;
    // The event's state, without waiting.
    virtual bool IsEventSet(DriverEvent event) = 0;
    // How many of `events` are signalled, without waiting.
    virtual int CountSet(const DriverEvent* events, int count) = 0;
    // Waits at most `timeoutMs` until one of `events` is signalled; returns the
    // lowest signalled position, kWaitTimeout or kWaitFailed.
    virtual int WaitAny(const DriverEvent* events, int count, int timeoutMs) = 0;

    // Issues a request with `request`'s event. True: completed at once, with
    // *bytesReturned set (the event is signalled too). False: *error is
    // kDriverErrorIoPending (the event tells when it is done) or the refusal's number.
    // `in` and `out` may be the same buffer; `out` must stay valid until the
    // request completes or the device is closed.
    virtual bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                         std::uint32_t outSize, Overlapped* request, std::uint32_t* bytesReturned,
                         std::uint32_t* error) = 0;
    // The result of a request issued earlier; with `wait`, waits for it first.
    // False with *error when it failed or (without `wait`) is still running.
    virtual bool Result(Overlapped* request, std::uint32_t* bytesReturned, bool wait,
                        std::uint32_t* error) = 0;

    // What went wrong at the last failure, in the system's own words (may be empty).
    virtual std::string FailureDetail() const = 0;

    // Devices that can complete the posted reads in place: instead of a
    // copy into each read's buffer and its event, the frames that have
    // arrived go straight from the capture's memory to a receiver, and each
    // counts as one posted read completed and posted again.
    virtual bool HandsFramesInPlace() const { return false; }
    // Waits at most `timeoutMs` for frames, then hands every frame that has
    // arrived (a batch, bounded so that a stop is seen soon under any load)
    // to `receiver`. The frames and failures handed, 0 when the wait ran
    // out, or kWaitFailed.
    virtual int ReceiveInPlace(FrameReceiver& receiver, int timeoutMs) {
        (void)receiver;
        (void)timeoutMs;
        return kWaitFailed;
    }
    // Of `posted` reads, how many count as completed and waiting for the
    // loop when frames are handed in place (what the status bar's buffer
    // light shows): the share of the capture's memory that holds frames not
    // yet handed on.
    virtual int ReadsWaiting(int posted) const {
        (void)posted;
        return 0;
    }
};

// Makes the device the capture layer opens; null when there is none.
using PacketDriverFactory = std::function<std::unique_ptr<PacketDriver>()>;

}  // namespace vellox
