#pragma once
// What the rules and the attack report need of the main window. The desktop
// program carries the lines to the user-interface thread without waiting;
// the headless monitor and tests use the console target.
#include <atomic>
#include <cstddef>
#include <string>

#include "engine/AttackReceiver.h"

namespace vellox {

struct WarningAnswer {
    bool accepted = false;   // OK pressed (false: dismissed with Escape or the close box)
    bool doNotShow = false;  // state of "Do not show in the future" when accepted
};

class ReportTarget {
  public:
    ReportTarget() = default;
    ReportTarget(const ReportTarget& other) : pipeline_(other.Pipeline()) {}
    ReportTarget& operator=(const ReportTarget& other) {
        UsePipeline(other.Pipeline());
        return *this;
    }
    virtual ~ReportTarget() = default;

    // Adds one line to the log window, after every line added before.
    virtual void AddLine(const std::string& line) = 0;
    // Adds lines that belong together (a report's entry) in one piece.
    virtual void AddLines(const std::string* lines, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) AddLine(lines[i]);
    }
    virtual int LineCount() = 0;
    // Scrolls the log window so that line `index` is the top visible one.
    virtual void SetTopIndex(int index) = 0;
    // Whether the main window is hidden in the tray.
    virtual bool IsWindowHidden() = 0;
    // Shows `tip` on the tray icon and starts its attack animation.
    virtual void StartTrayAlert(const std::string& tip) = 0;
    // Runs the infected alert modally; true when "Disconnect" was chosen.
    virtual bool RunInfectedAlert() = 0;
    // Runs the warning modally.
    virtual WarningAnswer RunWarning() = 0;
    // True for a target without a person (the headless monitor): its warning
    // is always dismissed, so the warning rule need not read its setting.
    virtual bool AnswersWithoutPerson() { return false; }
    // A system-modal error box (caption "Error", error icon).
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;

    // The pipeline that carries this target's attack reports to its outputs.
    // Without one, ShowAttack delivers each report at once (ImmediateDelivery):
    // the target's lines and tray, the log file, then the dialog rules.
    AttackReceiver* Pipeline() const { return pipeline_.load(std::memory_order_acquire); }
    void UsePipeline(AttackReceiver* pipeline) {
        pipeline_.store(pipeline, std::memory_order_release);
    }

  private:
    // Set and cleared by the owner while the monitor thread may report.
    std::atomic<AttackReceiver*> pipeline_{nullptr};
};

// A target without a window of its own (the headless monitor, the capture
// process serving a window elsewhere): nothing to scroll, hide or animate,
// the modal alert answers "Continue" and the warning is dismissed here.
// Its lines are counted in `lineCount_`.
class WindowlessReportTarget : public ReportTarget {
  public:
    int LineCount() override { return lineCount_.load(); }
    void SetTopIndex(int) override {}
    bool IsWindowHidden() override { return false; }
    void StartTrayAlert(const std::string&) override {}
    bool RunInfectedAlert() override { return false; }
    WarningAnswer RunWarning() override { return {}; }

  protected:
    std::atomic<int> lineCount_{0};
};

}  // namespace vellox
