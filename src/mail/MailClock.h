#pragma once
// The time source of the SMTP reply wait. The program uses the steady clock
// and a real sleep; tests and the fuzzer use a clock that moves only when
// the client sleeps, so time-outs end at once.
#include <chrono>

namespace vellox {

class MailClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~MailClock() = default;
    virtual TimePoint Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The steady clock and std::this_thread::sleep_for.
MailClock& SystemMailClock();

}  // namespace vellox
