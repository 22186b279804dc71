#pragma once
// The log file as an output of the report pipeline: each report is one
// five-line record, each summary one record. What goes wrong is told in the
// log window: "Unable to open vellox.log" for a record that found no file
// (and once why, when a link stands in its place), one line when records
// cannot be written any more and one when they can again.
#include "engine/ReportSink.h"
#include "engine/ReportTarget.h"

namespace vellox {

class LogFileSink : public ReportSink {
  public:
    // `window` receives the problem lines.
    explicit LogFileSink(ReportTarget& window) : window_(window) {}

    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;

  private:
    void Write(const std::string& record);

    ReportTarget& window_;
    bool linkExplained_ = false;
    bool failing_ = false;
};

}  // namespace vellox
