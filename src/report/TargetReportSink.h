#pragma once
// A report target's own log window and tray as an output of the report
// pipeline: the five lines of each report, scrolled to, and the tray tip
// while the window is hidden. Serves the headless monitor and the tests; the
// desktop window has its own.
#include "engine/ReportTarget.h"
#include "report/ReportSink.h"

namespace vellox {

class TargetReportSink : public ReportSink {
  public:
    explicit TargetReportSink(ReportTarget& target) : target_(target) {}

    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;

  private:
    ReportTarget& target_;
};

}  // namespace vellox
