#pragma once
// A manual-reset event: stays signalled until reset, like the kernel event
// the monitor's stop handshake is built on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vellox {

class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}

    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_.store(true, std::memory_order_release);
        }
        changed_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_.store(false, std::memory_order_release);
    }
    // Tests the state without waiting, and without the lock: the receive
    // loop asks once per frame.
    bool IsSet() const { return signalled_.load(std::memory_order_acquire); }
    // Waits until signalled or until `timeout` passes; returns the state.
    bool Wait(std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] {
            return signalled_.load(std::memory_order_relaxed);
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<bool> signalled_;
};

}  // namespace vellox
