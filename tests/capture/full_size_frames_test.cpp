// Frames as long as their link type allows reach the rules whole: a
// datagram whose first fragment fills a tagged Ethernet or cooked frame
// is reassembled and its NetBus pattern found. A byte cut off the end of
// that fragment would leave a hole the reassembly never fills.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "capture/MonitorThread.h"
#include "capture/PacketRequests.h"
#include "capture/ReceiveLoop.h"
#include "engine/Station.h"
#include "fakes/capture_RecordingTarget.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "platform/LinkType.h"
#include "platform/OfflineDriver.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;
using testing::BuildFragment;
using testing::FrameSpec;

constexpr char kNetBusLine[] = "Type of attack: Attention! NetBus 2.0 Pro intrusion";

// A TCP segment of the peer with a NetBus 2.0 Pro pattern, 1520 bytes
// after the IP header: its first fragment is a whole 1500-byte datagram.
FrameSpec NetBusSegment(std::vector<std::uint16_t> tags) {
    std::vector<std::uint8_t> data(1500, 0x20);
    const std::uint8_t pattern[12] = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7,
                                      0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
    std::memcpy(data.data() + 16, pattern, sizeof pattern);
    FrameSpec spec;
    spec.Incoming().Flags(0x18).Data(data);
    spec.Tags(std::move(tags));
    return spec;
}

void WriteCapture(const fs::path& path, int dataLink,
                  const std::vector<std::vector<std::uint8_t>>& frames) {
    pcap_t* dead = pcap_open_dead(dataLink, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    for (const auto& frame : frames) {
        struct pcap_pkthdr header = {};
        header.ts.tv_sec = 1700000000;
        header.caplen = header.len = static_cast<std::uint32_t>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
}

class FullSizeFramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vellox-full-size-" + std::to_string(getpid()));
        fs::create_directories(dir);
        PrepareMonitor();
    }
    void TearDown() override {
        fs::remove_all(dir);
        SetPacketDriverFactory(nullptr);
        CaptureLinkType = LinkType::Ethernet;
        PrepareMonitor();
    }
    // Plays the capture through the start-up, the receive loop and the rules.
    void Play(const fs::path& path, testing::RecordingTarget& target) {
        const std::string name = path.string();
        SetPacketDriverFactory([name]() -> std::unique_ptr<PacketDriver> {
            return std::make_unique<OfflineDriver>(name, testing::kStationMac.data(),
                                                   [](bool) { StopEvent.Set(); });
        });
        ASSERT_EQ(StartDriver(name, target), 0);
    }
    static bool Reported(testing::RecordingTarget& target) {
        for (const std::string& line : target.Lines()) {
            if (line == kNetBusLine) return true;
        }
        return false;
    }

    fs::path dir;
    std::optional<testing::EngineTestServices> services{std::in_place};
};

TEST_F(FullSizeFramesTest, FullFirstFragmentOfEveryLinkTypeIsReassembledAndChecked) {
    struct Case {
        const char* name;
        int dataLink;
        std::vector<std::uint16_t> tags;
        int cookedVersion;  // 0: Ethernet as built
        std::size_t firstFrameLength;
    } cases[] = {
        {"one VLAN tag", DLT_EN10MB, {0x8100}, 0, 1518},
        {"two VLAN tags", DLT_EN10MB, {0x88A8, 0x8100}, 0, 1522},
        {"cooked", DLT_LINUX_SLL, {}, 1, 1516},
        {"cooked, second version", DLT_LINUX_SLL2, {}, 2, 1520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.reset();
        services.emplace();
        testing::RecordingTarget target;
        PrepareMonitor();
        CaptureLinkType = *LinkTypeOfDataLink(c.dataLink);

        const FrameSpec spec = NetBusSegment(c.tags);
        std::vector<std::vector<std::uint8_t>> frames = {BuildFragment(spec, 0, 1480, true),
                                                         BuildFragment(spec, 1480, 40, false)};
        if (c.cookedVersion != 0) {
            for (auto& frame : frames) frame = testing::Reframe(frame, c.cookedVersion, 0);
        }
        ASSERT_EQ(frames[0].size(), c.firstFrameLength);
        const fs::path path = dir / "full.pcap";
        WriteCapture(path, c.dataLink, frames);
        Play(path, target);
        EXPECT_TRUE(Reported(target));
    }
}

}  // namespace
}  // namespace vellox
