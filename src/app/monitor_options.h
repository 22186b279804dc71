#pragma once
// The command line of the headless monitor.
#include <cstdint>
#include <string>

namespace vellox {

// How the headless start-up guard answers its questions.
enum class GuardAnswerMode { Ask, Keep, Undo };

struct MonitorOptions {
    std::string readFile;                            // --read FILE
    std::string interfaceName;                       // --interface NAME
    std::uint8_t station[6] = {};                    // --station MAC (with --read)
    bool resolve = false;                            // --resolve
    bool help = false;                               // --help
    bool guard = false;                              // --guard
    bool once = false;                               // --once (with --guard)
    GuardAnswerMode answer = GuardAnswerMode::Keep;  // --answer (with --guard)
};

extern const char kMonitorUsage[];

// Fills `options` from the arguments; false with a one-line `error`.
bool ParseMonitorOptions(int argc, char** argv, MonitorOptions& options, std::string& error);

// Runs the monitor until the file ends or a stop signal comes; the exit code.
int RunHeadlessMonitor(const MonitorOptions& options);

}  // namespace vellox
