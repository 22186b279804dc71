#pragma once
// A report target without a window: every log line goes to a stream, the
// alert is answered "Continue" and the warning is dismissed, so nothing waits
// for a person. Serves the headless monitor and the tests.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/ReportTarget.h"

namespace vellox {

class ConsoleReportTarget : public ReportTarget {
  public:
    // `out` receives the lines (flushed after each); nullptr keeps them quiet
    // while still counting them.
    explicit ConsoleReportTarget(std::FILE* out = stdout) : out_(out) {}

    // Safe from several threads (the monitor's lines, the pipeline's reports).
    void AddLine(const std::string& line) override;
    // One flush for the lot.
    void AddLines(const std::string* lines, std::size_t count) override;
    int LineCount() override { return lineCount_.load(); }
    void SetTopIndex(int) override {}
    bool IsWindowHidden() override { return false; }
    void StartTrayAlert(const std::string&) override {}
    bool RunInfectedAlert() override { return false; }
    WarningAnswer RunWarning() override { return {}; }
    // Error boxes go to standard error as "caption: text".
    void ShowError(const std::string& text, const std::string& caption) override;

  private:
    std::mutex mutex_;
    std::FILE* out_;
    std::atomic<int> lineCount_{0};
};

}  // namespace vellox
