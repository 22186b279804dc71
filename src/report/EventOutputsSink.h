#pragma once
// The machine-readable outputs (JSON lines, system log) as an output of the
// report pipeline: every report goes to the program's event outputs, when it
// has set any, and so does every held-back summary.
#include "report/ReportSink.h"

namespace vellox {

class EventOutputsSink : public ReportSink {
  public:
    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;
};

}  // namespace vellox
