/*
 * Plays a scripted packet device: the calls a program makes are counted and recorded in a script
 * shared with the test, which also says how requests end. Control lets the base class do the work
 * now, refuses it, or parks it in deferred_ until Result is called with wait set. Deliver moves
 * queued frames from the script to the reads that want them. The script's mutex is released before
 * reads are completed, before the base class waits and before the test's callback runs.
 */
#include "fakes/capture_FakePacketDriver.h"

#include <chrono>

namespace vellox::testing {

void FakeDriverScript::QueueFrame(std::vector<std::uint8_t> frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({std::move(frame), 0});
    }
    framesQueued.notify_all();
}

// The error must not be 0, because Deliver tells a failure from a frame by it.
void FakeDriverScript::QueueReadFailure(std::uint32_t error) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({{}, error});
    }
    framesQueued.notify_all();
}

std::uint32_t FakePacketDriver::OpenDevice() {
    std::lock_guard<std::mutex> lock(script_->mutex);
    ++script_->opens;
    return script_->openError;
}

void FakePacketDriver::Close() {
    if (IsOpen()) {
        std::lock_guard<std::mutex> lock(script_->mutex);
        ++script_->closes;
    }
    deferred_.clear();
    PacketDriverBase::Close();
}

DriverEvent FakePacketDriver::CreateEvent() {
    {
        std::lock_guard<std::mutex> lock(script_->mutex);
        // With a limit of 2 the third call fails. eventsCreated is not lowered by CloseEvent, so
        // closing an event does not win back a try.
        if (script_->eventsBeforeFailure >= 0 &&
            script_->eventsCreated >= script_->eventsBeforeFailure) {
            return kNoEvent;
        }
    }
    DriverEvent event = PacketDriverBase::CreateEvent();
    if (event != kNoEvent) {
        std::lock_guard<std::mutex> lock(script_->mutex);
        ++script_->eventsCreated;
        ++script_->eventsOpen;
    }
    return event;
}

void FakePacketDriver::CloseEvent(DriverEvent event) {
    if (ValidEvent(event)) {
        std::lock_guard<std::mutex> lock(script_->mutex);
        --script_->eventsOpen;
    }
    PacketDriverBase::CloseEvent(event);
}

int FakePacketDriver::WaitAny(const DriverEvent* events, int count, int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(script_->mutex);
        // A failed wait is not counted, so once the limit is reached later waits fail too; a limit
        // of 0 fails the first.
        if (script_->waitsBeforeFailure >= 0 && script_->waits >= script_->waitsBeforeFailure) {
            return kWaitFailed;
        }
        ++script_->waits;
    }
    return PacketDriverBase::WaitAny(events, count, timeoutMs);
}

bool FakePacketDriver::Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                               std::uint32_t outSize, Overlapped* request,
                               std::uint32_t* bytesReturned, std::uint32_t* error) {
    FakeOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(script_->mutex);
        if (code == kRequestRead) {
            script_->postedReads.push_back(static_cast<const std::uint8_t*>(out));
        } else {
            script_->requests.push_back(code);
            const auto* bytes = static_cast<const std::uint8_t*>(in);
            // Reads are kept out of both lists, so requests[i] and requestInputs[i] belong
            // together; a request without input adds an empty entry.
            script_->requestInputs.emplace_back(bytes, bytes + (bytes ? inSize : 0));
        }
        auto found = script_->outcomes.find(code);
        // Copied under the lock, as the switch below runs without it; a code with no entry keeps
        // CompleteAtOnce.
        if (found != script_->outcomes.end()) outcome = found->second;
    }
    switch (outcome.mode) {
        case FakeOutcome::CompleteAtOnce:
            return PacketDriverBase::Control(code, in, inSize, out, outSize, request, bytesReturned,
                                             error);
        case FakeOutcome::CompleteWithNoBytes: {
            bool done = PacketDriverBase::Control(code, in, inSize, out, outSize, request,
                                                  bytesReturned, error);
            *bytesReturned = 0;
            return done;
        }
        case FakeOutcome::RefuseAtOnce:
            *bytesReturned = 0;
            if (request != nullptr) request->status = outcome.error;
            *error = outcome.error;
            return false;
        // Both pending modes come here and need a non-null request, whose address is the key for
        // Result.
        default:
            *bytesReturned = 0;
            request->status = kDriverErrorIoPending;
            // Only pointers are kept, so the request and the caller's buffers must live until
            // Result has fetched it.
            deferred_[request] = {outcome, code, in, inSize, out, outSize};
            *error = kDriverErrorIoPending;
            return false;
    }
}

bool FakePacketDriver::Result(Overlapped* request, std::uint32_t* bytesReturned, bool wait,
                              std::uint32_t* error) {
    auto found = deferred_.find(request);
    if (found == deferred_.end()) {
        return PacketDriverBase::Result(request, bytesReturned, wait, error);
    }
    // Polling leaves the request pending however often it is tried; only a waiting call ends it.
    if (!wait) {
        *bytesReturned = 0;
        *error = kDriverErrorIoPending;
        return false;
    }
    // Copied because erase invalidates the iterator; with the entry gone, a second Result on this
    // request goes to the base class.
    Deferred later = found->second;
    deferred_.erase(found);
    if (later.outcome.mode == FakeOutcome::PendingThenFail) {
        request->status = later.outcome.error;
        *bytesReturned = 0;
        *error = later.outcome.error;
        return false;
    }
    // The work is done only now, so the output buffer stays untouched until the result is fetched.
    return PacketDriverBase::Control(later.code, later.in, later.inSize, later.out, later.outSize,
                                     request, bytesReturned, error);
}

std::uint32_t FakePacketDriver::BindDevice(const std::string& adapterKey) {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->boundKey = adapterKey;
    return 0;
}

std::string FakePacketDriver::DeviceName() {
    std::lock_guard<std::mutex> lock(script_->mutex);
    return script_->adapterName;
}

std::uint32_t FakePacketDriver::DeviceAddress(std::uint8_t address[6]) {
    std::lock_guard<std::mutex> lock(script_->mutex);
    for (int i = 0; i < 6; ++i) address[i] = script_->address[i];
    return 0;
}

std::uint32_t FakePacketDriver::SetPacketFilter(std::uint32_t filter) {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->packetFilter = filter;
    return 0;
}

bool FakePacketDriver::Deliver(int timeoutMs) {
    std::vector<FakeDriverScript::Arrival> taken;
    std::function<void()> drained;
    {
        std::unique_lock<std::mutex> lock(script_->mutex);
        // There is no wait while the drained callback is still due, so the timeout does not hold
        // it up.
        if (script_->frames.empty() && !(script_->onDrained && !script_->drainedReported)) {
            script_->framesQueued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [this] { return !script_->frames.empty(); });
        }
        while (!script_->frames.empty() && static_cast<int>(taken.size()) < FramesWanted()) {
            taken.push_back(std::move(script_->frames.front()));
            script_->frames.pop_front();
        }
        // Due only on a call that took nothing: with one queued frame and a read for it, the first
        // call delivers the frame and the next one reports.
        if (taken.empty() && script_->frames.empty() && script_->onDrained &&
            !script_->drainedReported) {
            script_->drainedReported = true;
            drained = script_->onDrained;
        }
    }
    for (const auto& arrival : taken) {
        if (arrival.error != 0) {
            SetFailureDetail("cable pulled");
            FailRead(arrival.error);
        } else {
            CompleteRead(arrival.frame.data(), static_cast<std::uint32_t>(arrival.frame.size()));
        }
    }
    // Run without the lock, so the callback may itself queue frames; the flag set above keeps it
    // to one run.
    if (drained) drained();
    return true;
}

PacketDriverFactory FakeDriverFactory(std::shared_ptr<FakeDriverScript> script) {
    return [script]() -> std::unique_ptr<PacketDriver> {
        return std::make_unique<FakePacketDriver>(script);
    };
}

}  // namespace vellox::testing
