/*
 * Collects log lines and error boxes in two lists behind one mutex, so threads of the program may
 * report while a test reads. The questions a report asks get fixed answers, false or a default
 * WarningAnswer, so no test stops for a dialog.
 */
#pragma once
// A report target that keeps every log line and error box, for the capture tests.
#include <mutex>
#include <string>
#include <vector>

#include "engine/ReportTarget.h"
#include "report/ImmediateDelivery.h"

namespace vellox::testing {

struct ErrorBox {
    std::string text;
    std::string caption;
};

class RecordingTarget : public ReportTarget {
  public:
    RecordingTarget() { InstallImmediateDelivery(); }
    void AddLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    int LineCount() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(lines_.size());
    }
    void SetTopIndex(int) override {}
    bool IsWindowHidden() override { return false; }
    void StartTrayAlert(const std::string&) override {}
    bool RunInfectedAlert() override { return false; }
    WarningAnswer RunWarning() override { return {}; }
    void ShowError(const std::string& text, const std::string& caption) override {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back({text, caption});
    }

    // Returns a copy, so the test can go through it without the lock while lines are still being
    // added.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<ErrorBox> Errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<ErrorBox> errors_;
};

}  // namespace vellox::testing
