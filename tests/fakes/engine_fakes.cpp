/*
 * Replaces what the detection engine reaches outside itself: clocks, resolver, dial-up, answer
 * sender, settings and log file. Making an EngineTestServices points the engine's globals at these
 * fakes and clears state that earlier tests may have left, such as pending requests, reassembly
 * and scans; destroying it takes the fakes out and deletes its temporary directory. As the engine
 * holds one set of pointers, two such objects must not be alive at once.
 */
#include "fakes/engine_fakes.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/BackOrifice.h"
#include "engine/BoAnswer.h"
#include "engine/DetectionSettings.h"
#include "engine/EngineServices.h"
#include "engine/ScanTracker.h"
#include "engine/FragmentReassembly.h"
#include "engine/Station.h"
#include "engine/TcpRules.h"

namespace vellox::testing {

std::time_t fakeWallTime = 931172615;  // Mon Jul 05 11:03:35 1999 UTC
std::int64_t fakeMonotonicMilliseconds = 1000000;

namespace {
std::time_t FakeWall() { return fakeWallTime; }
std::int64_t FakeMonotonic() { return fakeMonotonicMilliseconds; }
}  // namespace

bool FakeDialUp::EnumerateConnections(std::vector<DialUpConnection>& out, std::size_t capacity) {
    ++enumerations;
    out.clear();
    if (enumerationFails || active.size() > capacity) return false;
    out = active;
    return true;
}

bool FakeDialUp::HangUp(const DialUpConnection& connection) {
    hungUp.push_back(connection.id);
    // The attempt is recorded even when it is set to fail.
    return hangUpFails.count(connection.id) == 0;
}

int FakeUdpSender::Open() {
    ++opens;
    open = openError == 0;
    return openError;
}

int FakeUdpSender::SendTo(const std::optional<IpAddress>& source, const IpAddress& address,
                          std::uint16_t port, const std::uint8_t* data, std::size_t length) {
    ++sendAttempts;
    if (!open) return openError;
    // Keyed by attempt number, counted from 1: an entry for 2 lets the first datagram through and
    // fails the second, which is then missing from sent.
    auto error = sendErrors.find(sendAttempts);
    if (error != sendErrors.end()) return error->second;
    sent.push_back({source, address, port, std::vector<std::uint8_t>(data, data + length)});
    return 0;
}

EngineTestServices::EngineTestServices() {
    char pattern[] = "/tmp/vellox-engine-XXXXXX";
    directory = mkdtemp(pattern);
    logFilePath = directory + "/vellox.log";
    SetEngineResolver(&resolver);
    SetEngineDialUp(&dialUp);
    SetEngineAnswerSender(&sender);
    SetEngineClocks(&FakeWall, &FakeMonotonic);
    SetEngineLogFilePath(logFilePath);
    SetProfile(&settings);
    // Read again after SetProfile, so that the settings in force come from this object's profile
    // and not from an earlier test's.
    GetDetectionSettings(true);
    PendingSyns().Clear();
    LastReportedPeer.reset();
    EngineReassembly().Clear();
    EngineScans().Clear();
    StationAddressKnown = true;
    CaptureLinkType = LinkType::Ethernet;
    SetStationIpAddresses({});
    LastIntrusionFlow = {};
    BoAnswerRateLimit().Clear();
}

EngineTestServices::~EngineTestServices() {
    SetEngineResolver(nullptr);
    SetEngineDialUp(nullptr);
    SetEngineAnswerSender(nullptr);
    SetEngineClocks(nullptr, nullptr);
    SetEngineLogFilePath("vellox.log");
    SetProfile(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::string EngineTestServices::LogFileText() const {
    std::ifstream in(logFilePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void EngineTestServices::SetSafePorts(const std::vector<std::string>& ports) {
    // Emptied first, or a shorter list would leave old entries behind: going from three ports to
    // one would keep port2 and port3.
    settings.DeleteSection(profile::kSafeports);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        settings.WriteProfileString(profile::kSafeports, "port" + std::to_string(i + 1), ports[i]);
    }
    GetDetectionSettings(true);
}

void EngineTestServices::SetAnswerMode(int mode) {
    settings.WriteProfileInt(profile::kAdvanced, profile::kAnswerMode, mode);
    GetDetectionSettings(true);
}

}  // namespace vellox::testing
