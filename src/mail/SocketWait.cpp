/*
 * Polls one descriptor in short slices against a deadline fixed at the start, so a cancel flag set
 * by another thread is noticed between two slices.
 */
#include "mail/SocketWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace vellox {

SocketWaitResult WaitForSocket(int fd, short events, const MailWaitLimits& limits) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice{100};
    const Clock::time_point deadline = Clock::now() + limits.limit;
    for (;;) {
        if (limits.Cancelled()) return SocketWaitResult::Cancelled;
        // Taken anew from the fixed deadline, so an interrupted poll doesn't lengthen the wait: a
        // limit of 250 ms gives polls of about 100, 100 and 50 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return SocketWaitResult::TimedOut;
        pollfd entry{fd, events, 0};
        int result = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()));
        if (result < 0) {
            if (errno == EINTR) continue;
            return SocketWaitResult::Failed;
        }
        if (result > 0) {
            if ((entry.revents & POLLNVAL) != 0) return SocketWaitResult::Failed;
            return SocketWaitResult::Ready;
        }
    }
}

}  // namespace vellox
