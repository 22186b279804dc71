#pragma once
// Where the rules hand their attacks: the report pipeline implements it, so
// the engine knows nothing of what becomes of a report.
#include <cstdint>

#include "engine/AttackEvent.h"

namespace vellox {

class ReportTarget;

class AttackReceiver {
  public:
    virtual ~AttackReceiver() = default;
    // From the rules' thread; returns without waiting for an output.
    virtual void Submit(const AttackEvent& event) = 0;
    // A quiet line: closes the limits' second when `nowMicros` has left it.
    virtual void Tick(std::int64_t nowMicros) = 0;
};

// How a target without a receiver of its own (tests, fuzzing, a window before
// its monitor starts) has a report delivered: at once, on the calling thread.
// The report library installs it (InstallImmediateDelivery).
using ImmediateDelivery = void (*)(AttackEvent& event, ReportTarget& target);
void SetImmediateDelivery(ImmediateDelivery delivery);
ImmediateDelivery CurrentImmediateDelivery();

}  // namespace vellox
