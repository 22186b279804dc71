#pragma once
// The lines that follow the capture's own error lines in Linux words: what
// is wrong with the interface, the right or the system, and what to do.
#include <string>

#include "platform/OperatingSystem.h"

namespace vellox {

// After a failed start-up of the capture on `interface`: the first of
// these that holds, looked at in the order the start-up goes: no such
// interface, not Ethernet, no hardware address, no capture right, down;
// else the interface could not be captured for the reason given above.
std::string CaptureFailureWords(const std::string& interface);

// After the operating-system check's refusal of `family`.
std::string OperatingSystemWords(OsFamily family);

}  // namespace vellox
