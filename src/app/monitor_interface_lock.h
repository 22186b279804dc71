#pragma once
// One live monitor per interface and work folder: two would write every
// record twice into the one vellox.log and answer each Back Orifice probe
// twice. The lock is a file in the work folder, "vellox-monitor.IFACE.lock",
// held with flock for the run, so that a monitor that crashed leaves nothing
// that holds the next one back; it names the holder's process id.
#include <string>

namespace vellox {

class InterfaceLock {
  public:
    enum class Result { Taken, HeldByAnother, Unavailable };

    InterfaceLock() = default;
    ~InterfaceLock();
    InterfaceLock(const InterfaceLock&) = delete;
    InterfaceLock& operator=(const InterfaceLock&) = delete;

    // Takes the lock of `interface` in the current folder (Taken without a
    // file for a name that is no interface). HeldByAnother and Unavailable
    // come with the line to print in `message`.
    Result Take(const std::string& interface, std::string& message);

  private:
    int fd_ = -1;
};

}  // namespace vellox
