#pragma once
// Sets TZ for one test and puts the old value back, so that times written
// out by hand in a test hold on every machine.
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace vellox::testing {

class ZoneGuard {
  public:
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        if (old != nullptr) old_ = old;
        Set(zone);
    }
    ~ZoneGuard() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

    // Only the variable changes: whether the code under test refreshes its
    // zone is part of what a test checks. Call tzset() for code that doesn't.
    void Set(const char* zone) { setenv("TZ", zone, 1); }

  private:
    std::optional<std::string> old_;
};

}  // namespace vellox::testing
