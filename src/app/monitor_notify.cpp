/*
 * Sends state messages to the service manager over a Unix datagram socket and reads the watchdog
 * interval it asks for. Both functions take their settings from the environment at each call and
 * keep nothing between calls.
 */
#include "monitor_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vellox {

bool NotifyServiceManager(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path == nullptr || (path[0] != '/' && path[0] != '@')) return false;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // Strictly shorter than sun_path, so a path keeps its closing zero.
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@') address.sun_path[0] = '\0';  // an abstract name
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The size ends with the name: in an abstract name trailing zeros would count as part of it.
    // "@ab" gives the offset plus 3.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const bool sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const struct sockaddr*>(&address),
                             size) == static_cast<ssize_t>(state.size());
    close(fd);
    return sent;
}

long long WatchdogMicros() {
    const char* micros = std::getenv("WATCHDOG_USEC");
    if (micros == nullptr) return 0;
    // Meant for another process (a child of ours, say): not for this one.
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr && std::atoll(pid) != getpid()) {
        return 0;
    }
    const long long value = std::atoll(micros);
    // Text that is no number reads as 0 and a negative value becomes 0, so both mean no watchdog.
    return value > 0 ? value : 0;
}

}  // namespace vellox
