/*
 * Listens on a Unix-domain socket and writes the monitor's messages to each attached desktop
 * window. Open prepares the listener, and until it has succeeded Serve returns at once. Serve
 * admits new windows, drops departed ones and sends changed counters, while reports arrive through
 * OnAttack and OnHeldBack. These messages go through Send, which encodes a message once and writes
 * the same bytes to each descriptor in windows_. That list is shared between threads and guarded
 * by mutex_.
 */
#include "monitor_window_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "report/MonitorMessages.h"

namespace vellox {

namespace {

constexpr char kGroup[] = "vellox";

}  // namespace

// Membership is looked up in the system's user and group databases, so a uid without an entry, or
// a machine without the group, is refused. The user's primary group counts too, because
// getgrouplist includes the gid passed to it.
bool MayAttachWindow(unsigned uid) {
    if (uid == 0 || uid == ::geteuid()) return true;
    const group* vellox = ::getgrnam(kGroup);
    const passwd* user = ::getpwuid(uid);
    if (vellox == nullptr || user == nullptr) return false;
    // 64 is only a first guess. For a user in 70 groups the first call fails and sets count to 70,
    // and the second call then has room.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    // With 3 groups, 61 entries would still hold their initial 0, which is a real gid, so they are
    // cut off before the search.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), vellox->gr_gid) != groups.end();
}

WindowSocket::~WindowSocket() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : windows_) ::close(fd);
    windows_.clear();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

bool WindowSocket::Open(const std::string& path, const std::string& interfaceName,
                        std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero has to fit too: with Linux's 108-byte sun_path the longest path taken
    // is 107 bytes.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "--window-socket: the path is empty or too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = "--window-socket: " + std::string(std::strerror(errno));
        return false;
    }
    // bind refuses a name that exists. lstat does not follow links, so only a socket itself is
    // removed; a regular file or a symbolic link stays and makes bind fail.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISSOCK(old.st_mode)) ::unlink(path.c_str());
    // Created with no rights for others, then opened to the group.
    const mode_t mask = ::umask(0117);
    // The mask takes effect inside bind: 0777 without 0117 leaves 0660. It belongs to the whole
    // process, so it is put back straight afterwards.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        error = "--window-socket " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The monitor keeps no right to give files away: it gives the socket to
    // the group as a member of it (Group= or SupplementaryGroups= of the unit).
    struct stat made {};
    // Without such a group the socket keeps the group it was created with and Open still succeeds.
    const group* vellox = ::getgrnam(kGroup);
    if (vellox != nullptr && ::stat(path.c_str(), &made) == 0 && made.st_gid != vellox->gr_gid) {
        if (::chown(path.c_str(), static_cast<uid_t>(-1), vellox->gr_gid) != 0) {
            error = "--window-socket " + path +
                    ": cannot open it to the group vellox (run the monitor in that group): " +
                    std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
    }
    // Set only once each step has succeeded: after a failure listener_ stays -1, and the
    // destructor then leaves the path alone.
    listener_ = fd;
    path_ = path;
    greeting_ = "Attached to the vellox-monitor service on " + interfaceName + ".";
    return true;
}

void WindowSocket::Serve(std::uint32_t packets, std::int32_t buffersFree,
                         const CaptureStatistics& capture, std::uint64_t reportsLost) {
    if (listener_ < 0) return;
    // The listener is non-blocking, so accept4 fails once nobody is waiting, and that ends the
    // loop: two newcomers take three calls.
    for (;;) {
        const int window = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (window < 0) break;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(window, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            !MayAttachWindow(peer.uid)) {
            ::close(window);
            continue;
        }
        // The greeting goes out before the window joins windows_, so no report from another thread
        // can come ahead of it.
        MonitorMessage hello;
        hello.kind = MonitorMessageKind::Lines;
        hello.lines = {greeting_};
        const std::string frame = EncodeMonitorMessage(hello);
        if (::send(window, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame.size())) {
            ::close(window);
            continue;
        }
        // Clearing sentCounters_ makes the comparison below fail, so the counters go to all
        // attached windows, not to the newcomer alone.
        std::lock_guard<std::mutex> lock(mutex_);
        windows_.push_back(window);
        sentCounters_ = MonitorMessage{};  // the newcomer gets the counters now
    }
    {
        // A window that left shows up as readable at its end of the stream.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> staying;
        for (int fd : windows_) {
            char scrap[256];
            const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ::close(fd);
            } else {
                staying.push_back(fd);  // what a window sends is not for the service
            }
        }
        windows_.swap(staying);
    }
    // The lock is released by now because Send takes mutex_ itself, and a std::mutex cannot be
    // locked twice by one thread.
    const MonitorMessage counters = CountersMessage(packets, buffersFree, capture, reportsLost);
    if (!SameCounters(counters, sentCounters_)) {
        sentCounters_ = counters;
        Send(counters);
    }
}

// Nothing is stored for later: a window that attaches after this event does not get it.
void WindowSocket::OnAttack(const AttackEvent& event) {
    MonitorMessage message;
    message.kind = MonitorMessageKind::Attack;
    message.event = event;
    Send(message);
}

void WindowSocket::OnHeldBack(const HeldBackSummary& summary) {
    MonitorMessage message;
    message.kind = MonitorMessageKind::HeldBack;
    message.summary = summary;
    Send(message);
}

void WindowSocket::Send(const MonitorMessage& message) {
    const std::string frame = EncodeMonitorMessage(message);
    std::lock_guard<std::mutex> lock(mutex_);
    SendLocked(frame);
}

// The caller holds mutex_, since the list is rebuilt here. MSG_NOSIGNAL turns a write to a
// departed window into an error instead of a SIGPIPE that could end the monitor.
void WindowSocket::SendLocked(const std::string& frame) {
    std::vector<int> staying;
    for (int fd : windows_) {
        // Whole or not at all: a window whose buffer is full is let go.
        const ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // If only 400 of 1000 bytes were taken, the next frame would start in the middle of this
        // one, so the stream is given up.
        if (n == static_cast<ssize_t>(frame.size())) {
            staying.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    windows_.swap(staying);
}

}  // namespace vellox
