// The station's hardware address changes while the monitor thread
// dispatches: the interface's follower posts the new one from its own
// thread, and the frames after it are the station's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/FrameDispatch.h"
#include "engine/Station.h"
#include "engine/TcpRules.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/zone_guard.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;

constexpr testing::Mac kNewMac = {0x06, 0x11, 0x22, 0x33, 0x44, 0x55};

// Refusals of ten scanner ports by the station at `mac`.
std::vector<std::vector<std::uint8_t>> RefusalsAt(const testing::Mac& mac) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint16_t port = 3000; port < 3010; ++port) {
        FrameSpec syn;
        syn.sourcePort = port;
        syn.Flags(0x02);
        syn.destinationMac = mac;
        frames.push_back(BuildFrame(syn));
        FrameSpec refusal = syn;
        refusal.Flags(0x14).Outgoing();
        refusal.sourceMac = mac;
        frames.push_back(BuildFrame(refusal));
    }
    return frames;
}

int Dispatch(const std::vector<std::vector<std::uint8_t>>& frames,
             testing::RecordingReportTarget& target) {
    target.lines.clear();
    LastReportedPeer.reset();
    for (const auto& frame : frames) {
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
    }
    return static_cast<int>(target.lines.size() / 5);
}

TEST(StationThreadedTest, HardwareAddressPostedDuringDispatchIsTheStationsFromTheNextFrame) {
    testing::ZoneGuard zone("UTC0");
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
    services.settings.WriteProfileInt(profile::kSettings, profile::kWarningNotShow, 1);
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    const auto frames = RefusalsAt(kNewMac);
    ASSERT_EQ(Dispatch(frames, target), 0);  // another host's, as far as the station knows

    // Posted over and over while the monitor thread dispatches.
    std::atomic<bool> done{false};
    std::thread follower([&] {
        do {
            PostStationAddress(kNewMac.data());
        } while (!done);
    });
    for (int round = 0; round < 20; ++round) Dispatch(frames, target);
    done = true;
    follower.join();

    EXPECT_EQ(Dispatch(frames, target), 10);
    EXPECT_EQ(std::memcmp(StationAddress, kNewMac.data(), 6), 0);
}

}  // namespace
}  // namespace vellox
