#pragma once
// A bounded wait on one socket for the mail client: it ends when the socket
// is ready, when the limit has passed or when the user cancels the send.
#include <atomic>
#include <chrono>

namespace vellox {

struct MailWaitLimits {
    // How long one wait may last.
    std::chrono::milliseconds limit{10000};
    // Set by another thread to end every wait at once; may be null.
    const std::atomic<bool>* cancel = nullptr;

    bool Cancelled() const { return cancel != nullptr && cancel->load(); }
};

enum class SocketWaitResult { Ready, TimedOut, Cancelled, Failed };

// Waits for `events` (poll flags) on `fd`, looking at the cancel flag at
// least every 100 ms. An error or hang-up of the socket counts as ready, so
// the next call on it reports it.
SocketWaitResult WaitForSocket(int fd, short events, const MailWaitLimits& limits);

}  // namespace vellox
