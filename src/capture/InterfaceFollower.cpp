/*
 * Keeps a snapshot of one interface and compares it with a fresh reading when kernel news may
 * concern it. The constructor takes the first snapshot and starts the thread; Run picks out the
 * relevant news and calls Look, which replaces the snapshot, counts the change and wakes
 * WaitUntilBack. WaitUntilBack also calls Look on its caller's thread, so the snapshot, index and
 * counter are guarded by mutex_.
 */
#include "capture/InterfaceFollower.h"

#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/Station.h"
#include "platform/CaptureRight.h"
#include "platform/HardwareAddress.h"
#include "platform/NetworkInterfaces.h"

namespace vellox {

namespace {

InterfaceState ReadInterface(const std::string& name) {
    InterfaceState state;
    const int flags = InterfaceFlags(name);
    if (flags < 0) return state;
    state.exists = true;
    state.up = (flags & IFF_UP) != 0;
    // An interface that is switched off never counts as carrying, whatever IFF_RUNNING says.
    state.carrying = state.up && (flags & IFF_RUNNING) != 0;
    state.haveHardwareAddress = InterfaceHardwareAddress(name, state.hardwareAddress);
    state.addresses = InterfaceAddresses(name);
    return state;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> InterfaceChangeLines(const std::string& name, const InterfaceState& before,
                                              const InterfaceState& after) {
    std::vector<std::string> lines;
    if (!before.exists || !after.exists) return lines;
    const std::string interface = "The interface " + name;
    if (before.carrying != after.carrying) {
        lines.push_back(after.carrying ? "The link of " + name + " is up"
                                       : "The link of " + name + " is down");
    }
    // A first readable address counts as new, while one that can no longer be read gives no line.
    if (after.haveHardwareAddress &&
        (!before.haveHardwareAddress ||
         !std::equal(after.hardwareAddress, after.hardwareAddress + 6, before.hardwareAddress))) {
        lines.push_back(interface + " has a new hardware address: " +
                        FormatHardwareAddress(after.hardwareAddress, '-'));
    }
    for (const std::string& address : before.addresses) {
        if (!Has(after.addresses, address)) lines.push_back(interface + " lost the address " + address);
    }
    for (const std::string& address : after.addresses) {
        if (!Has(before.addresses, address)) lines.push_back(interface + " got the address " + address);
    }
    return lines;
}

InterfaceFollower::InterfaceFollower(std::string name, ReportTarget& target)
    : name_(std::move(name)), target_(target) {
    std::string problem;
    watching_ = watch_.Open(problem);
    if (watching_ && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        problem = std::string("no pipe: ") + std::strerror(errno);
        watching_ = false;
    }
    if (!watching_) {
        target_.AddLine("Changes of " + name_ + " go unnoticed: " + problem);
        return;
    }
    // The snapshot and index must be in place before the thread starts, or its first Look would
    // compare against an empty state.
    state_ = ReadInterface(name_);
    index_ = static_cast<int>(if_nametoindex(name_.c_str()));
    thread_ = std::thread([this] { Run(); });
}

// ending_ is set before the byte is written, so the woken thread finds it true. The pipe is closed
// only after the join, because the thread waits on its reading end.
InterfaceFollower::~InterfaceFollower() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

std::uint64_t InterfaceFollower::Changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

// With `since` at 4, an interface that is already up is not enough: changes_ must reach 5.
// `stopping` runs with mutex_ held, so it must not call back into this object.
bool InterfaceFollower::WaitUntilBack(std::optional<std::uint64_t> since,
                                      const std::function<bool()>& stopping) {
    // The news may still be on its way: what the kernel says now counts.
    Look();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping()) return false;
        if ((!since || changes_ > *since) && state_.exists && state_.up) return true;
        // The stop request is an event of its own: looked at every tenth of a second.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void InterfaceFollower::Look() {
    const InterfaceState now = ReadInterface(name_);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines = InterfaceChangeLines(name_, state_, now);
        // Existence and the up flag are compared separately because they can change without a
        // line: a disappearance gives none, nor does switching on an interface whose link does not
        // carry.
        const bool changed = now.exists != state_.exists || now.up != state_.up || !lines.empty();
        // A new address of the same interface; one that comes back is asked
        // for its address by the driver's start-up.
        if (now.exists && state_.exists && now.haveHardwareAddress &&
            !std::equal(now.hardwareAddress, now.hardwareAddress + 6, state_.hardwareAddress)) {
            PostStationAddress(now.hardwareAddress);
        }
        if (changed) ++changes_;
        state_ = now;
        // An interface that was removed and made again can have another index. 0 stands for none,
        // and Run does not match it.
        index_ = now.exists ? static_cast<int>(if_nametoindex(name_.c_str())) : 0;
    }
    changed_.notify_all();
    // Said after the lock is released, so the report target is never called with mutex_ held.
    for (const std::string& line : lines) target_.AddLine(line);
}

void InterfaceFollower::Run() {
    // Made by the capturing thread: the right stays there.
    DropCaptureRight();
    std::vector<LinkNews> news;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ending_) return;
        }
        news.clear();
        bool overflowed = false;
        // Waits for kernel news or the destructor's byte; after the byte, the check at the top of
        // the loop ends the thread.
        if (!watch_.Read(wake_[0], news, overflowed)) {
            target_.AddLine("Changes of " + name_ +
                            " go unnoticed from now on: the kernel's news failed");
            return;
        }
        int index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = index_;
        }
        // After an overflow some news is missing, so the interface is read again even if no
        // remaining item names it.
        bool ours = overflowed;
        for (const LinkNews& item : news) {
            if (item.index == index && index != 0) ours = true;
            // The name catches an interface that returns under a new index; address news is
            // matched by index alone.
            if (item.kind != LinkNews::Kind::Address && item.name == name_) ours = true;
        }
        if (ours) Look();
    }
}

}  // namespace vellox
