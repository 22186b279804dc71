#pragma once
// Follows the watched interface through the kernel's news while the monitor
// runs: its link going down and up, a new hardware address (posted to the
// station at once, so that frames to the new address are the station's) and
// addresses added or removed are said in the log window; the monitor thread
// waits here for an interface that went away to come back.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ReportTarget.h"
#include "platform/LinkWatch.h"

namespace vellox {

// What the follower knows of an interface.
struct InterfaceState {
    bool exists = false;
    bool up = false;        // switched on (IFF_UP): capture can start
    bool carrying = false;  // up and its link carries (IFF_RUNNING)
    bool haveHardwareAddress = false;
    std::uint8_t hardwareAddress[6] = {};
    std::vector<std::string> addresses;
};

// The lines that say how `before` became `after` for the interface `name`,
// in this order: the link, the hardware address, addresses gone, addresses
// new. Nothing across a disappearance or a return (the monitor thread says those).
std::vector<std::string> InterfaceChangeLines(const std::string& name, const InterfaceState& before,
                                              const InterfaceState& after);

class InterfaceFollower {
  public:
    // Starts following `name` on a thread of its own; without the kernel's
    // news it says so once and follows nothing.
    InterfaceFollower(std::string name, ReportTarget& target);
    ~InterfaceFollower();
    InterfaceFollower(const InterfaceFollower&) = delete;
    InterfaceFollower& operator=(const InterfaceFollower&) = delete;

    // How often the interface was found changed.
    std::uint64_t Changes();
    // Waits until the interface exists and is up (true), or until `stopping`
    // says to give up (false). With `since`, only after a change newer than
    // that one: an interface that could not be opened as it is now.
    bool WaitUntilBack(std::optional<std::uint64_t> since, const std::function<bool()>& stopping);

  private:
    void Run();
    // Reads the interface afresh, says what changed and posts a new hardware address.
    void Look();

    const std::string name_;
    ReportTarget& target_;
    LinkWatch watch_;
    bool watching_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    InterfaceState state_;
    int index_ = 0;
    std::uint64_t changes_ = 0;
    bool ending_ = false;
    int wake_[2] = {-1, -1};  // a byte in it ends the thread's wait for news
    std::thread thread_;
};

}  // namespace vellox
