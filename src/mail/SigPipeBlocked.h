#pragma once
// SIGPIPE held back on this thread while it lives: a write to a peer (a
// socket under TLS, a mail program's pipe) that has gone then fails with
// EPIPE instead of ending the program. A SIGPIPE raised meanwhile is taken
// off again unless one was already pending.
#include <pthread.h>
#include <signal.h>

namespace vellox {

class SigPipeBlocked {
  public:
    SigPipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigPipeBlocked() {
        if (!pendingBefore_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec none{0, 0};
                sigtimedwait(&pipe_, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigPipeBlocked(const SigPipeBlocked&) = delete;
    SigPipeBlocked& operator=(const SigPipeBlocked&) = delete;

  private:
    sigset_t pipe_;
    sigset_t old_;
    bool pendingBefore_ = false;
};

}  // namespace vellox
