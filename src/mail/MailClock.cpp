/*
 * Implements the mail clock on the steady clock, so changes to the system time do not disturb
 * measured waits.
 */
#include "mail/MailClock.h"

#include <thread>

namespace vellox {

namespace {

class SteadyMailClock final : public MailClock {
  public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

MailClock& SystemMailClock() {
    // Created on first use and shared by all callers.
    static SteadyMailClock clock;
    return clock;
}

}  // namespace vellox
