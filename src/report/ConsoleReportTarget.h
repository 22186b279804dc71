#pragma once
// A report target without a window: every log line goes to a stream, the
// alert is answered "Continue" and the warning is dismissed, so nothing waits
// for a person. Serves the headless monitor and the tests.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/ReportTarget.h"
#include "report/ImmediateDelivery.h"

namespace vellox {

class ConsoleReportTarget : public WindowlessReportTarget {
  public:
    // When the lines are written: each call's at once (a report's five lines
    // are one call, so they go out together on an output shared with other
    // monitors); or by the owner's Flush, called at least once a second, and
    // whenever kBatchBytes of lines wait (a capture file played at full speed).
    enum class Flushing { EachLine, ByOwner };
    static constexpr std::size_t kBatchBytes = 64 << 10;

    // `out` receives the lines; nullptr keeps them quiet while still counting them.
    explicit ConsoleReportTarget(std::FILE* out = stdout, Flushing flushing = Flushing::EachLine)
        : out_(out), flushing_(flushing) {
        // Without a pipeline of its own, each report reaches the outputs at once.
        InstallImmediateDelivery();
    }

    ~ConsoleReportTarget() override { Flush(); }

    // Writes the lines still buffered; callable from any thread. Every
    // write holds whole lines only (WholeLines.h), so monitors sharing an
    // output never glue their lines together.
    void Flush();

    // Safe from several threads (the monitor's lines, the pipeline's reports).
    void AddLine(const std::string& line) override;
    // One flush for the lot.
    void AddLines(const std::string* lines, std::size_t count) override;
    bool AnswersWithoutPerson() override { return true; }
    // Error boxes go to standard error as "caption: text".
    void ShowError(const std::string& text, const std::string& caption) override;

  private:
    // Writes and empties `lines`, under the mutex that guards them.
    void WriteLocked(std::string& lines);

    std::mutex mutex_;       // pending_
    std::mutex flushMutex_;  // writing_, and one Flush at a time so lines keep their order
    std::FILE* out_;
    std::string pending_;  // whole lines not written yet
    std::string writing_;  // the lines a Flush is writing
    Flushing flushing_;
};

}  // namespace vellox
