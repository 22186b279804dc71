#include "monitor_interface_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/NetworkInterfaces.h"
#include "platform/OutputFile.h"

namespace vellox {

InterfaceLock::~InterfaceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InterfaceLock::Result InterfaceLock::Take(const std::string& interface, std::string& message) {
    // A name that is no interface gets no file: its start-up fails anyway.
    if (InterfaceFlags(interface) < 0) return Result::Taken;
    const std::string path = "vellox-monitor." + interface + ".lock";
    OutputFileOpening opening = OpenOutputFile(path);
    if (opening.fd < 0) {
        message = "cannot make the lock file " + path + " (" + opening.problem +
                  "): a second monitor of " + interface + " in this folder would go unnoticed";
        return Result::Unavailable;
    }
    // The lock is held on a read-only descriptor of the same file: one open
    // for writing would keep the folder from being made read-only.
    const int fd = ::open(("/proc/self/fd/" + std::to_string(opening.fd)).c_str(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = "cannot lock " + path + ": " + std::strerror(errno);
        ::close(opening.fd);
        return Result::Unavailable;
    }
    if (!LockOutputFile(fd, std::chrono::milliseconds(0))) {
        const int error = errno;
        char text[32] = {};
        const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        ::close(opening.fd);
        if (error != EWOULDBLOCK) {
            message = "cannot lock " + path + ": " + std::strerror(error);
            return Result::Unavailable;
        }
        const long holder = size > 0 ? std::strtol(text, nullptr, 10) : 0;
        message = "another monitor" +
                  (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                  " already watches " + interface +
                  " in this folder; stop it, or start this one in another folder";
        return Result::HeldByAnother;
    }
    fd_ = fd;
    // Only the holder writes: the file says who holds it. Should that fail,
    // the lock holds all the same; only the holder's number is missing.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(opening.fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::write(opening.fd, pid.data(), pid.size());
    }
    ::close(opening.fd);
    return Result::Taken;
}

}  // namespace vellox
