/*
 * Turns inotify events on folders into one yes or no: did something that counts change? Watch()
 * brings the kernel watches in line with the wanted paths and records which names count in each
 * folder. Drain() empties the queue and traces each event from its watch number to the folder and
 * on to those names. The two maps between folders and watches mirror each other, so entries are
 * added and dropped in both.
 */
#include "regmon/PlaceEvents.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vellox {

namespace {

// Every way an entry comes, goes or changes, and the folder itself going.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

// Without inotify the descriptor is -1, and Watch() and Drain() return at once.
PlaceEvents::PlaceEvents() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

PlaceEvents::~PlaceEvents() {
    if (fd_ >= 0) ::close(fd_);
}

void PlaceEvents::Watch(const std::vector<std::string>& folders,
                        const std::vector<std::string>& files) {
    if (fd_ < 0) return;
    std::unordered_map<std::string, Target> wanted;
    for (const std::string& folder : folders) wanted[folder].whole = true;
    for (const std::string& file : files) {
        const auto slash = file.rfind('/');
        if (slash == std::string::npos || slash + 1 == file.size()) continue;
        // "/etc/crontab" becomes the name "crontab" in "/etc"; a file directly below the root
        // would otherwise give an empty folder.
        Target& target = wanted[slash == 0 ? "/" : file.substr(0, slash)];
        target.names.push_back(file.substr(slash + 1));
    }
    for (auto it = watchOf_.begin(); it != watchOf_.end();) {
        if (wanted.count(it->first) != 0) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(fd_, it->second);
        // Removing a watch queues an IN_IGNORED event; with the number forgotten here, Drain()
        // passes over it.
        folderOf_.erase(it->second);
        it = watchOf_.erase(it);
    }
    for (const auto& [folder, target] : wanted) {
        if (watchOf_.count(folder) != 0) continue;
        const int watch = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
        // Missing, closed to us, or out of watches: the timed check covers it.
        if (watch < 0) continue;
        // Two paths of one folder (a link to it) share the watch.
        if (const auto other = folderOf_.find(watch); other != folderOf_.end())
            watchOf_.erase(other->second);
        watchOf_[folder] = watch;
        folderOf_[watch] = folder;
    }
    // Replaced at each call, so a new list of names takes effect even for a folder whose watch was
    // kept.
    targets_ = std::move(wanted);
}

bool PlaceEvents::Drain() {
    if (fd_ < 0) return false;
    bool relevant = false;
    alignas(inotify_event) char buffer[16384];
    while (true) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        // The descriptor does not block, so an empty queue ends the loop with an error (EAGAIN).
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length with the padded name behind them; stepping on first lets every
            // `continue` below move to the next one.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events were lost and this one belongs to no watch, so a change has to be assumed.
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
                continue;
            }
            const auto folder = folderOf_.find(event->wd);
            if (folder == folderOf_.end()) continue;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went: watched again once it is back.
                relevant = true;
                // The kernel has dropped the watch; forgetting it in both maps lets the next
                // Watch() add the folder again.
                if (event->mask & IN_IGNORED) {
                    watchOf_.erase(folder->second);
                    folderOf_.erase(folder);
                }
                continue;
            }
            const auto target = targets_.find(folder->second);
            if (target == targets_.end()) continue;
            // An event on the folder itself has no name and so counts only for a folder watched as
            // a whole.
            const std::string name = event->len > 0 ? event->name : "";
            const auto& names = target->second.names;
            if (target->second.whole || std::find(names.begin(), names.end(), name) != names.end())
                relevant = true;
        }
    }
    return relevant;
}

}  // namespace vellox
