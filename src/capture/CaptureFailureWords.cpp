/*
 * Words the reason why a capture could not start, for the log. The interface's state is read
 * afresh when the words are asked for, so they describe the moment after the failure. Each check
 * returns at once, and the last sentence is left for the case where none of them finds a cause.
 */
#include "capture/CaptureFailureWords.h"

#include <net/if.h>
#include <sys/utsname.h>

#include <cstdint>

#include "platform/CaptureRight.h"
#include "platform/NetworkInterfaces.h"

namespace vellox {

std::string CaptureFailureWords(const std::string& interface) {
    const std::string named = "The interface " + interface;
    const int flags = InterfaceFlags(interface);
    if (flags < 0) {
        return named + " does not exist (ip link lists the interfaces of this machine)";
    }
    // Type 1 is Ethernet in the kernel's numbering.
    if (const int type = InterfaceHardwareType(interface); type != 1) {
        return named + " is not an Ethernet interface (hardware type " + std::to_string(type) +
               "): only Ethernet interfaces can be watched";
    }
    std::uint8_t address[6];
    if (!InterfaceHardwareAddress(interface, address)) {
        return named + " has no hardware address that can be read";
    }
    // Asked after the interface checks, so a mistyped name is reported as missing even when the
    // right is missing too.
    if (!HoldsCaptureRight()) {
        return "Capturing needs the capability cap_net_raw: run vellox-monitor as a member "
               "of the group vellox once scripts/grant-capture.sh has granted it "
               "(cap_net_raw=ep), or as root";
    }
    if ((flags & IFF_UP) == 0) {
        return named + " is down; bring it up with: ip link set " + interface + " up";
    }
    return named + " could not be captured, for the reason given above";
}

std::string OperatingSystemWords(OsFamily family) {
    if (family == OsFamily::NoCapture) {
        return "This Linux kernel is an emulation without packet sockets (Windows Subsystem "
               "for Linux 1): nothing can be captured here";
    }
    // For sysname "Linux" and release "6.1.0" the sentence ends in "this system is Linux 6.1.0".
    struct utsname name {};
    const std::string system = uname(&name) == 0 ? std::string(name.sysname) + " " + name.release
                                                 : std::string("unknown");
    return "Capturing needs a Linux kernel with packet sockets; this system is " + system;
}

}  // namespace vellox
