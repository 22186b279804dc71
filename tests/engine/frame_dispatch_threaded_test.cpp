// The monitor thread dispatches while the user-interface thread reloads the
// detection settings and resets the frame counter, as the status bar does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine/FrameDispatch.h"
#include "engine/TcpRules.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/zone_guard.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;

constexpr std::uint16_t kFirstPeerPort = 2000;
constexpr std::uint16_t kPeerPorts = 64;
constexpr int kRounds = 50;

// The fake wall clock, Mon Jul 05 11:03:35 1999 UTC, written out by hand.
const char* const kReportTime = "Time: Mon Jul 05 11:03:35 1999 [GMT +00:00]";

// Splits the log window's lines into reports and checks what every report
// says; the Back Orifice reports and the port-scan reports are counted.
struct ReportCounts {
    int portScans = 0;
    int backOrifice = 0;
    int malformed = 0;
};

ReportCounts CheckReports(const std::vector<std::string>& lines) {
    ReportCounts counts;
    if (lines.size() % 5 != 0) ++counts.malformed;
    int lastPort = -1;
    for (std::size_t i = 0; i + 5 <= lines.size(); i += 5) {
        const bool wellFormed = lines[i] == std::string(73, '-') && lines[i + 2] == kReportTime &&
                                lines[i + 3] == "Hacker IP: 10.0.0.7 ()";
        if (wellFormed && lines[i + 1] == "Type of attack: TCP port scanning") {
            // "Ports: <scanner's port>-><refused port>".
            const std::string& ports = lines[i + 4];
            int port = -1;
            if (ports.size() == 16 && ports.compare(0, 7, "Ports: ") == 0 &&
                ports.compare(11, 5, "->139") == 0) {
                port = std::atoi(ports.substr(7, 4).c_str());
            }
            // The same scanner endpoint is never reported twice in a row.
            if (port >= kFirstPeerPort && port < kFirstPeerPort + kPeerPorts && port != lastPort) {
                ++counts.portScans;
                lastPort = port;
                continue;
            }
        } else if (wellFormed && lines[i + 1] == "Type of attack: Back Orifice scanning" &&
                   lines[i + 4] == "Ports: 1031->139") {
            ++counts.backOrifice;
            continue;
        }
        ++counts.malformed;
    }
    return counts;
}

int LogFileRecords(const std::string& text) {
    int records = 0;
    const std::string separator = std::string(71, '-') + "\r\n";
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, at + separator.size())) {
        ++records;
    }
    return records;
}

TEST(FrameDispatchThreadedTest, SettingsReloadAndCounterResetDuringDispatch) {
    testing::ZoneGuard zone("UTC0");
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    services.settings.WriteProfileInt(profile::kSettings, profile::kWarningNotShow, 1);

    // Refusals of new peer endpoints (each one a report unless 139 is safe),
    // and nmap's Back Orifice ping (answered unless the answer mode says no).
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint16_t port = kFirstPeerPort; port < kFirstPeerPort + kPeerPorts; ++port) {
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
        for (int round = 0; round < kRounds; ++round) {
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

    // Every refusal either was reported or met a safe port; every ping was.
    ReportCounts during = CheckReports(target.lines);
    EXPECT_EQ(during.malformed, 0);
    EXPECT_EQ(during.backOrifice, kRounds);
    EXPECT_LE(during.portScans, kRounds * kPeerPorts);
    EXPECT_EQ(LogFileRecords(services.LogFileText()), during.portScans + during.backOrifice);
    EXPECT_EQ(target.warnings, 0);
    // The rate limit lets one set of three answers through in the frozen time.
    EXPECT_LE(services.sender.sent.size(), 3u);

    // Once the settings stand still, one more round reports every refusal.
    services.SetSafePorts({"21", "25"});
    services.SetAnswerMode(1);
    LastReportedPeer.reset();
    target.lines.clear();
    for (const auto& frame : frames) {
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
    }
    ReportCounts settled = CheckReports(target.lines);
    EXPECT_EQ(settled.malformed, 0);
    EXPECT_EQ(settled.portScans, kPeerPorts);
    EXPECT_EQ(settled.backOrifice, 1);
}

}  // namespace
}  // namespace vellox
