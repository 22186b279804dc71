// The monitor thread dispatches while the user-interface thread reloads the
// detection settings and resets the frame counter, as the status bar does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/FrameDispatch.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;

TEST(FrameDispatchThreadedTest, SettingsReloadAndCounterResetDuringDispatch) {
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    services.settings.WriteProfileInt(profile::kSettings, profile::kWarningNotShow, 1);

    // Refusals of new peer endpoints (each one a report unless 139 is safe),
    // and nmap's Back Orifice ping (answered unless the answer mode says no).
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint16_t port = 2000; port < 2064; ++port) {
        FrameSpec syn;
        syn.sourcePort = port;
        syn.Flags(0x02);
        frames.push_back(BuildFrame(syn));
        FrameSpec refusal = syn;
        refusal.Flags(0x14).Outgoing();
        frames.push_back(BuildFrame(refusal));
    }
    FrameSpec ping;
    ping.Udp().Data({0xCE, 0x63, 0xD1, 0xD2, 0x16, 0xE7, 0x13, 0xCF, 0x38, 0xA5, 0xA5, 0x86, 0xB2,
                     0x75, 0x4B, 0x99, 0xAA, 0x32, 0x58});
    frames.push_back(BuildFrame(ping));

    std::atomic<bool> done{false};
    std::thread monitor([&] {
        for (int round = 0; round < 50; ++round) {
            for (const auto& frame : frames) {
                DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
            }
        }
        done = true;
    });
    int reloads = 0;
    while (!done) {
        services.SetSafePorts(reloads % 2 ? std::vector<std::string>{"139"}
                                          : std::vector<std::string>{"21", "25"});
        services.SetAnswerMode(reloads % 3);
        if (PacketsProcessed.load() > 999997) PacketsProcessed = 0;
        ++reloads;
    }
    monitor.join();

    // Every refusal either was reported (five lines) or met a safe port.
    EXPECT_EQ(target.lines.size() % 5, 0u);
    EXPECT_EQ(target.warnings, 0);
}

}  // namespace
}  // namespace vellox
