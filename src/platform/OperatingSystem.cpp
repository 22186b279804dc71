#include "platform/OperatingSystem.h"

#include <sys/utsname.h>

namespace vellox {

OsFamily ClassifyOperatingSystem(std::string_view sysname, std::string_view release) {
    if (sysname != "Linux") return OsFamily::Other;
    // A family counts only with a non-zero major version.
    std::size_t digits = 0;
    bool nonZero = false;
    while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9') {
        nonZero = nonZero || release[digits] != '0';
        ++digits;
    }
    if (digits == 0 || !nonZero) return OsFamily::Other;
    // The first subsystem's kernel is an emulation without packet sockets; it
    // marks its release with a capitalised "-Microsoft" (the second, a real
    // kernel, writes it in lower case and captures fine).
    if (release.find("-Microsoft") != std::string_view::npos) return OsFamily::NoCapture;
    return OsFamily::Capture;
}

OsFamily QueryOperatingSystem() {
    struct utsname name;
    if (uname(&name) != 0) return OsFamily::Other;
    return ClassifyOperatingSystem(name.sysname, name.release);
}

}  // namespace vellox
