#pragma once
// Fakes of the engine's report target and outside services, and a fixture
// helper that installs them and puts the engine's program-wide state back to
// its start values.
#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/ReportTarget.h"
#include "platform/DialUp.h"
#include "platform/HostResolver.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "platform/UdpSender.h"
#include "report/ImmediateDelivery.h"

namespace vellox::testing {

// Keeps every call; the alert and warning answers are scripted.
class RecordingReportTarget : public ReportTarget {
  public:
    RecordingReportTarget() { InstallImmediateDelivery(); }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    int LineCount() override { return static_cast<int>(lines.size()); }
    void SetTopIndex(int index) override { topIndex = index; }
    bool IsWindowHidden() override { return windowHidden; }
    void StartTrayAlert(const std::string& tip) override { trayTips.push_back(tip); }
    bool RunInfectedAlert() override {
        ++alerts;
        return alertChoosesDisconnect;
    }
    WarningAnswer RunWarning() override {
        ++warnings;
        return warningAnswer;
    }
    void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }

    std::vector<std::string> lines;
    int topIndex = -1;
    bool windowHidden = false;
    std::vector<std::string> trayTips;
    bool alertChoosesDisconnect = false;
    int alerts = 0;
    WarningAnswer warningAnswer;
    int warnings = 0;
    std::vector<std::string> errors;
};

class FakeHostResolver : public HostResolver {
  public:
    std::string ReverseLookup(const IpAddress& address) override {
        lookups.push_back(address);
        auto found = names.find(address);
        return found == names.end() ? std::string() : found->second;
    }
    std::map<IpAddress, std::string> names;
    std::vector<IpAddress> lookups;
};

class FakeDialUp : public DialUp {
  public:
    bool EnumerateConnections(std::vector<DialUpConnection>& out, std::size_t capacity) override;
    bool HangUp(const DialUpConnection& connection) override;
    bool ClientPresent() const override { return clientPresent; }
    bool TurnNetworkingOff() override {
        ++networkingOffs;
        return networkingOffWorks;
    }

    std::vector<DialUpConnection> active;
    bool clientPresent = true;
    bool networkingOffWorks = true;
    int networkingOffs = 0;
    bool enumerationFails = false;
    std::set<std::string> hangUpFails;  // ids whose hang-up fails
    int enumerations = 0;
    std::vector<std::string> hungUp;  // ids asked to hang up, in order
};

struct SentDatagram {
    std::optional<IpAddress> source;
    IpAddress address;
    std::uint16_t port;
    std::vector<std::uint8_t> bytes;
};

class FakeUdpSender : public UdpSender {
  public:
    int Open() override;
    int SendTo(const std::optional<IpAddress>& source, const IpAddress& address,
               std::uint16_t port, const std::uint8_t* data, std::size_t length) override;
    void Close() override {
        ++closes;
        open = false;
    }

    int openError = 0;              // nonzero: the socket cannot be made
    std::map<int, int> sendErrors;  // send number (from 1) -> error number
    int opens = 0;
    int closes = 0;
    int sendAttempts = 0;
    bool open = false;
    std::vector<SentDatagram> sent;
};

// Clocks the tests move by hand.
extern std::time_t fakeWallTime;
extern std::int64_t fakeMonotonicMilliseconds;

// Installs fresh fakes (report target aside), an empty in-memory profile, a
// temporary log file and the fake clocks; clears the rules' program-wide
// state. Restores the system services when it goes.
class EngineTestServices {
  public:
    EngineTestServices();
    ~EngineTestServices();
    EngineTestServices(const EngineTestServices&) = delete;
    EngineTestServices& operator=(const EngineTestServices&) = delete;

    // The log file's whole content ("" when missing).
    std::string LogFileText() const;
    // Store the setting in the profile and reload the detection settings.
    void SetSafePorts(const std::vector<std::string>& ports);
    void SetAnswerMode(int mode);

    MemoryKeyStore store;
    SettingsStore settings{store, profile::kRootPath};

    FakeHostResolver resolver;
    FakeDialUp dialUp;
    FakeUdpSender sender;
    std::string directory;
    std::string logFilePath;
};

}  // namespace vellox::testing
