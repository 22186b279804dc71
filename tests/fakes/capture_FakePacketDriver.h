#pragma once
// A scripted packet device for tests. The test keeps the script, hands the
// driver factory one that makes drivers on it, queues frames and chooses how
// each request ends; afterwards it reads what the program asked for.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PacketDriver.h"
#include "platform/PacketDriverBase.h"

namespace vellox::testing {

struct FakeOutcome {
    enum Mode {
        CompleteAtOnce,       // the default for every request
        RefuseAtOnce,         // fails at once with `error`
        PendingThenComplete,  // goes pending; completes normally when its result is fetched
        PendingThenFail,      // goes pending; fails with `error` when its result is fetched
        CompleteWithNoBytes,  // does its work at once but reports 0 bytes
    };
    Mode mode = CompleteAtOnce;
    std::uint32_t error = 0;
};

struct FakeDriverScript {
    // How the device behaves.
    std::uint32_t openError = 0;
    std::map<std::uint32_t, FakeOutcome> outcomes;  // by request code
    std::string adapterName = "eth0";
    std::uint8_t address[6] = {0x00, 0xa0, 0xc9, 0x12, 0x34, 0x56};
    int eventsBeforeFailure = -1;     // CreateEvent fails once this many have been made (-1: never)
    int waitsBeforeFailure = -1;      // WaitAny fails once this many waits have run (-1: never)
    std::function<void()> onDrained;  // runs once when every queued frame has been handed out

    // What happened.
    std::vector<std::uint32_t> requests;  // codes of every request but reads, in order
    std::vector<std::vector<std::uint8_t>> requestInputs;  // their input bytes
    std::vector<const std::uint8_t*> postedReads;          // data areas of the reads, in order
    std::string boundKey;
    std::uint32_t packetFilter = 0;
    int opens = 0;
    int closes = 0;
    int eventsCreated = 0;
    int eventsOpen = 0;
    int waits = 0;

    // Frames wait here until reads take them; any thread may queue. A queued
    // failure ends its read with that error and no data.
    void QueueFrame(std::vector<std::uint8_t> frame);
    void QueueReadFailure(std::uint32_t error);

    std::mutex mutex;
    std::condition_variable framesQueued;
    struct Arrival {
        std::vector<std::uint8_t> frame;
        std::uint32_t error = 0;
    };
    std::deque<Arrival> frames;
    bool drainedReported = false;
};

class FakePacketDriver : public PacketDriverBase {
  public:
    explicit FakePacketDriver(std::shared_ptr<FakeDriverScript> script)
        : script_(std::move(script)) {}

    void Close() override;
    DriverEvent CreateEvent() override;
    void CloseEvent(DriverEvent event) override;
    int WaitAny(const DriverEvent* events, int count, int timeoutMs) override;
    bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, Overlapped* request, std::uint32_t* bytesReturned,
                 std::uint32_t* error) override;
    bool Result(Overlapped* request, std::uint32_t* bytesReturned, bool wait,
                std::uint32_t* error) override;

  protected:
    std::uint32_t OpenDevice() override;
    void CloseDevice() override {}
    std::uint32_t BindDevice(const std::string& adapterKey) override;
    std::string DeviceName() override;
    std::uint32_t DeviceAddress(std::uint8_t address[6]) override;
    std::uint32_t SetPacketFilter(std::uint32_t filter) override;
    bool Deliver(int timeoutMs) override;

  private:
    struct Deferred {
        FakeOutcome outcome;
        std::uint32_t code;
        const void* in;
        std::uint32_t inSize;
        void* out;
        std::uint32_t outSize;
    };

    std::shared_ptr<FakeDriverScript> script_;
    std::map<Overlapped*, Deferred> deferred_;
};

// A factory for SetPacketDriverFactory that makes fake drivers on `script`.
PacketDriverFactory FakeDriverFactory(std::shared_ptr<FakeDriverScript> script);

}  // namespace vellox::testing
