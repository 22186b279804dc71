#pragma once
// Which kind of system the program runs on, as far as packet capture cares.
#include <string_view>

namespace vellox {

enum class OsFamily {
    Capture,    // Linux with packet sockets: the capture layer works
    NoCapture,  // a Linux personality without packet sockets (the first Windows Subsystem for
                // Linux)
    Other,      // anything else, or the query failed
};

// Classifies a system by its uname() name and release.
OsFamily ClassifyOperatingSystem(std::string_view sysname, std::string_view release);
// Asks the running system.
OsFamily QueryOperatingSystem();

}  // namespace vellox
