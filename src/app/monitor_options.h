#pragma once
// The command line of the headless monitor.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/IpAddress.h"

namespace vellox {

// How the headless start-up guard answers its questions.
enum class GuardAnswerMode { Ask, Keep, Undo };

struct MonitorOptions {
    std::string readFile;          // --read FILE ("-": standard input)
    std::string interfaceName;     // --interface NAME (the first one)
    std::vector<std::string> interfaces;  // every --interface NAME, in order
    std::string jsonFile;                 // --json FILE ("-": standard output)
    bool syslog = false;                  // --syslog
    std::string sensor;                   // --sensor NAME (empty: the host name)
    int statsIntervalSeconds = 60;        // --stats-interval N (0: none)
    int dropLineSeconds = 60;             // --drop-line-interval N (for tests)
    std::string metricsFile;              // --metrics FILE
    std::string syslogFacility;           // --syslog-facility NAME (empty: the configured one)
    std::string windowSocket;             // --window-socket PATH (live, one interface)
    std::string stateDir;                 // --state-dir DIR: the profile's folder
    std::uint8_t station[6] = {};  // --station MAC (with --read)
    bool haveStation = false;
    std::vector<IpAddress> stationIps;  // --station-ip ADDRESS, repeatable (with --read)
    bool resolve = false;               // --resolve
    bool help = false;                  // --help
    bool version = false;               // --version
    bool checkConfig = false;           // --check-config
    std::string configFile;             // --config FILE (empty: the default file, if any)
    bool guard = false;                 // --guard
    bool once = false;                  // --once (with --guard)
    GuardAnswerMode answer = GuardAnswerMode::Keep;  // --answer (with --guard)
    bool quietSettingsWarning = false;  // another monitor of this run says it
    bool oneOfSeveral = false;          // its messages name its interface
};

extern const char kMonitorUsage[];

// Fills `options` from the arguments; false with a one-line `error`.
bool ParseMonitorOptions(int argc, char** argv, MonitorOptions& options, std::string& error);

// Runs the monitor until the file ends or a stop signal comes; the exit code.
int RunHeadlessMonitor(const MonitorOptions& options);
// With several interfaces: one monitor for each, until the last has ended;
// the worst exit code.
int RunMonitorPerInterface(const MonitorOptions& options);

}  // namespace vellox
