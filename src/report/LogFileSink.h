#pragma once
// The log file as an output of the report pipeline: each report is one
// five-line record, each summary one record. What goes wrong is told in the
// log window: "Unable to open vellox.log" for a record that found no file
// (and once why, when a link, another user's file or no regular file stands
// in its place), one line when records
// cannot be written any more and one when they can again.
#include <mutex>
#include <set>
#include <string>

#include "engine/ReportTarget.h"
#include "report/ReportSink.h"

namespace vellox {

class LogFileSink : public ReportSink {
  public:
    // `window` receives the problem lines. A batched sink (a capture file
    // played at full speed, thousands of reports a second) gathers whole
    // records and appends them in one piece at 64 KiB and whenever its owner
    // calls Flush, at least once a second and at the end.
    explicit LogFileSink(ReportTarget& window, bool batched = false)
        : window_(window), batched_(batched) {}

    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;
    // Writes the gathered records; callable from any thread.
    void Flush();

  private:
    void Add(const std::string& record);
    void WriteLocked(const std::string& records, int count);
    void Explain(int error);

    ReportTarget& window_;
    const bool batched_;
    std::mutex mutex_;
    std::string pending_;
    int pendingRecords_ = 0;
    std::set<int> explained_;  // the refusals already explained
    bool failing_ = false;
};

}  // namespace vellox
