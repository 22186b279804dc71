#include "shell/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vellox {

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
constexpr char kDisabled[] = "disabled:";

}  // namespace

bool PrepareSessionBus() {
    if (SessionBusPresent()) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            ::setenv(kAddressVariable, ("unix:path=" + socket).c_str(), 1);
            return true;
        }
    }
    ::setenv(kAddressVariable, kDisabled, 1);
    return false;
}

bool SessionBusPresent() {
    const char* address = std::getenv(kAddressVariable);
    return address != nullptr && address[0] != '\0' && std::strcmp(address, kDisabled) != 0;
}

}  // namespace vellox
