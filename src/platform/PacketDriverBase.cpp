#include "platform/PacketDriverBase.h"

#include <algorithm>
#include <cstring>

namespace vellox {

namespace {

// A free slot belongs to a closed handle that CreateEvent may hand out again.
constexpr std::uint8_t kEventFree = 0;
constexpr std::uint8_t kEventReset = 1;
constexpr std::uint8_t kEventSignalled = 2;
// Marks an event whose read is still queued, so that CloseEvent searches the queue only when it
// has to.
constexpr std::uint8_t kEventReading = 3;

std::uint32_t ReadLe32(const std::uint8_t* p) {
    // Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: 20
    // 00 00 00 gives 0x20.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint32_t PacketDriverBase::Open() {
    if (open_) return kDriverErrorAccessDenied;  // opened without sharing
    framesHanded_ = 0;
    lastBatch_ = 0;
    std::uint32_t error = OpenDevice();
    if (error == 0) open_ = true;
    return error;
}

void PacketDriverBase::Close() {
    if (!open_) return;
    open_ = false;
    // Reads still posted end without completing; their buffers are the caller's again.
    for (PendingRead& read : pendingReads_) read.request->status = kDriverErrorOperationAborted;
    // The queue is emptied before the device closes, so no pointer to a caller's buffer outlives
    // the open device. The events are not signalled.
    pendingReads_.clear();
    CloseDevice();
}

DriverEvent PacketDriverBase::CreateEvent() {
    if (!freeEvents_.empty()) {
        DriverEvent event = freeEvents_.back();
        freeEvents_.pop_back();
        // A reused handle must not carry over the state from its former use.
        eventState_[event - 1] = kEventReset;
        return event;
    }
    if (eventState_.size() >= static_cast<std::size_t>(kMaxEvents)) return kNoEvent;
    eventState_.push_back(kEventReset);
    // A handle is its slot's index plus one: the first is 1, which leaves 0 free for kNoEvent.
    return static_cast<DriverEvent>(eventState_.size());
}

void PacketDriverBase::CloseEvent(DriverEvent event) {
    // A second close of the same handle stops here; otherwise the handle would enter the free list
    // twice and be given to two owners.
    if (!ValidEvent(event)) return;
    // A read still posted with this event is dropped: the handle may be reused.
    if (eventState_[event - 1] == kEventReading) {
        std::erase_if(pendingReads_,
                      [event](const PendingRead& read) { return read.request->event == event; });
    }
    eventState_[event - 1] = kEventFree;
    freeEvents_.push_back(event);
}

bool PacketDriverBase::ValidEvent(DriverEvent event) const {
    return event > 0 && static_cast<std::size_t>(event) <= eventState_.size() &&
           eventState_[event - 1] != kEventFree;
}

bool PacketDriverBase::IsEventSet(DriverEvent event) {
    return ValidEvent(event) && eventState_[event - 1] == kEventSignalled;
}

int PacketDriverBase::CountSet(const DriverEvent* events, int count) {
    // Runs once per frame: one pass without branches over the states.
    const std::uint8_t* states = eventState_.data();
    const std::size_t size = eventState_.size();
    int set = 0;
    for (int i = 0; i < count; ++i) {
        // For handle 0 the subtraction wraps to the largest value, so the one comparison with size
        // rejects it along with handles that are too large.
        const std::size_t index = static_cast<std::size_t>(events[i]) - 1;
        set += index < size && states[index] == kEventSignalled;
    }
    return set;
}

void PacketDriverBase::Signal(DriverEvent event) {
    if (ValidEvent(event)) eventState_[event - 1] = kEventSignalled;
}

// Calls Deliver at most once, and only when no event is signalled yet. It can therefore return
// kWaitTimeout before timeoutMs has passed, if Deliver comes back early without completing a read
// that is waited for.
int PacketDriverBase::WaitAny(const DriverEvent* events, int count, int timeoutMs) {
    if (count <= 0) return kWaitFailed;
    // Reads complete in the order they were posted, so the oldest is usually the one.
    if (ValidEvent(events[0]) && eventState_[events[0] - 1] == kEventSignalled) return 0;
    // The lowest signalled position; an invalid handle fails the wait.
    auto firstSignalled = [&]() -> int {
        int found = kWaitTimeout;
        // Going backwards leaves the lowest position in found: with 1 and 3 signalled it becomes
        // 3, then 1. The whole list is checked, so an invalid handle fails the wait even when
        // another event is signalled.
        for (int i = count - 1; i >= 0; --i) {
            if (!ValidEvent(events[i])) return kWaitFailed;
            if (eventState_[events[i] - 1] == kEventSignalled) found = i;
        }
        return found;
    };
    int position = firstSignalled();
    if (position != kWaitTimeout) return position;
    if (!Deliver(timeoutMs)) return kWaitFailed;
    return firstSignalled();
}

bool PacketDriverBase::Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                               std::uint32_t outSize, Overlapped* request,
                               std::uint32_t* bytesReturned, std::uint32_t* error) {
    *bytesReturned = 0;
    std::uint32_t failure = 0;
    if (!open_) {
        failure = kDriverErrorInvalidHandle;
    } else if (request == nullptr || !ValidEvent(request->event)) {
        failure = kDriverErrorInvalidParameter;
    } else if (code == kRequestRead) {
        if (out == nullptr || outSize == 0) {
            failure = kDriverErrorInvalidParameter;
        } else {
            // This also clears a signal left from the event's previous use; otherwise a wait would
            // take the new read for finished.
            eventState_[request->event - 1] = kEventReading;
            request->status = kDriverErrorIoPending;
            request->bytesReturned = 0;
            pendingReads_.push_back({request, static_cast<std::uint8_t*>(out), outSize});
            *error = kDriverErrorIoPending;
            return false;
        }
    } else {
        failure = Execute(code, static_cast<const std::uint8_t*>(in), inSize,
                          static_cast<std::uint8_t*>(out), outSize, bytesReturned);
    }
    // Requests other than queued reads are finished by now, so the event is signalled on failure
    // as well as success. Signal ignores an event that is not valid.
    if (request != nullptr) {
        request->status = failure;
        request->bytesReturned = failure == 0 ? *bytesReturned : 0;
        Signal(request->event);
    }
    if (failure != 0) {
        *bytesReturned = 0;
        *error = failure;
        return false;
    }
    return true;
}

std::uint32_t PacketDriverBase::Execute(std::uint32_t code, const std::uint8_t* in,
                                        std::uint32_t inSize, std::uint8_t* out,
                                        std::uint32_t outSize, std::uint32_t* bytes) {
    switch (code) {
        case kRequestBind: {
            if (in == nullptr || inSize == 0) return kDriverErrorInvalidParameter;
            const void* end = std::memchr(in, 0, inSize);
            // The name ends at the first zero byte, or at inSize when there is none, so nothing
            // past the buffer is read.
            std::size_t length = end ? static_cast<const std::uint8_t*>(end) - in : inSize;
            std::uint32_t error =
                BindDevice(std::string(reinterpret_cast<const char*>(in), length));
            if (error == 0) *bytes = inSize;
            return error;
        }
        case kRequestAdapterName: {
            if (out == nullptr || outSize == 0) return kDriverErrorInvalidParameter;
            std::string name = DeviceName();
            // One byte is kept for the terminator. With 32 bytes, "eth0" copies 4 and reports 5,
            // while a name of 40 characters is cut to 31 and reports 32. An empty name reports 0.
            std::size_t length = std::min<std::size_t>(name.size(), outSize - 1);
            std::memset(out, 0, outSize);
            std::memcpy(out, name.data(), length);
            *bytes = length == 0 ? 0 : static_cast<std::uint32_t>(length + 1);
            return 0;
        }
        case kRequestQueryOid:
        case kRequestQueryStatistics:
        case kRequestSetOid: {
            if (in == nullptr || out == nullptr || inSize < kOidHeaderSize) {
                return kDriverErrorInvalidParameter;
            }
            // Both words are read before anything is written, since in and out may be the same
            // buffer.
            std::uint32_t oid = ReadLe32(in);
            std::uint32_t length = ReadLe32(in + 4);
            // The sizes are known to be at least 8 before 8 is subtracted, so the differences
            // cannot wrap. With 14 bytes on both sides a length of 6 passes and 7 is refused.
            if (outSize < kOidHeaderSize || length > inSize - kOidHeaderSize ||
                length > outSize - kOidHeaderSize) {
                return kDriverErrorInvalidParameter;
            }
            // Stands unless one of the two supported cases below applies: asking for the hardware
            // address or setting the packet filter.
            std::uint32_t error = kDriverErrorNotSupported;
            if (code != kRequestSetOid && oid == kOid8023CurrentAddress && length >= 6) {
                std::uint8_t address[6] = {};
                error = DeviceAddress(address);
                if (error == 0) {
                    // With a shared buffer the header is already in place; memmove also copes with
                    // buffers that partly overlap.
                    if (out != in) std::memmove(out, in, kOidHeaderSize);
                    std::memcpy(out + kOidHeaderSize, address, 6);
                    *bytes = kOidHeaderSize + 6;
                }
            } else if (code == kRequestSetOid && oid == kOidGenCurrentPacketFilter && length >= 4) {
                error = SetPacketFilter(ReadLe32(in + kOidHeaderSize));
                if (error == 0) *bytes = kOidHeaderSize + length;
            }
            return error;
        }
        default:
            return kDriverErrorInvalidFunction;
    }
}

bool PacketDriverBase::Result(Overlapped* request, std::uint32_t* bytesReturned, bool wait,
                              std::uint32_t* error) {
    // Only reads stay pending here; waiting for one is bounded by its
    // device delivering or failing.
    if (wait) {
        // At most 50 rounds of 100 ms, about five seconds if each round uses its full time. Older
        // reads complete first, so several rounds may pass before this request's turn.
        for (int round = 0; round < 50 && open_ && request->status == kDriverErrorIoPending;
             ++round) {
            if (!Deliver(100)) break;
        }
    }
    *bytesReturned = request->bytesReturned;
    // A read that is still running also ends here, with kDriverErrorIoPending as its error.
    if (request->status != 0) {
        *error = request->status;
        return false;
    }
    return true;
}

int PacketDriverBase::ReceiveInPlace(FrameReceiver& receiver, int timeoutMs) {
    if (!open_) return kWaitFailed;
    receiver_ = &receiver;
    handed_ = 0;
    const bool waited = Deliver(timeoutMs);
    receiver_ = nullptr;
    lastBatch_ = handed_;
    return waited ? handed_ : kWaitFailed;
}

int PacketDriverBase::ReadsWaiting(int posted) const { return std::min(posted, lastBatch_); }

void PacketDriverBase::CompleteRead(const std::uint8_t* frame, std::uint32_t length,
                                    std::int64_t arrivalMicros) {
    if (receiver_ != nullptr) {
        ++handed_;
        ++framesHanded_;
        receiver_->Frame(frame, std::min(length, longestFrame_), arrivalMicros);
        return;
    }
    if (pendingReads_.empty()) return;
    ++framesHanded_;
    PendingRead read = pendingReads_.front();
    pendingReads_.pop_front();
    std::uint32_t copied = std::min(length, read.size);
    if (copied > 0) std::memcpy(read.buffer, frame, copied);
    read.request->bytesReturned = copied;
    read.request->status = 0;
    SetArrivalTime(*read.request, arrivalMicros);
    Signal(read.request->event);
}

void PacketDriverBase::FailRead(std::uint32_t error) {
    if (receiver_ != nullptr) {
        ++handed_;
        receiver_->Failed(error);
        return;
    }
    if (pendingReads_.empty()) return;
    PendingRead read = pendingReads_.front();
    pendingReads_.pop_front();
    read.request->bytesReturned = 0;
    read.request->status = error;
    Signal(read.request->event);
}

}  // namespace vellox
