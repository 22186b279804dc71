#pragma once
// What the rules and the attack report need of the main window. The desktop
// program implements it on the user-interface thread (every call blocks until
// it is done there); the headless monitor and tests use the console target.
#include <string>

namespace vellox {

struct WarningAnswer {
    bool accepted = false;   // OK pressed (false: dismissed with Escape or the close box)
    bool doNotShow = false;  // state of "Do not show in the future" when accepted
};

class ReportTarget {
public:
    virtual ~ReportTarget() = default;

    // Adds one line to the log window; the line is there when the call returns.
    virtual void AddLine(const std::string& line) = 0;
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
    // A report's lines (its entry and any log-file refusal) lie between these
    // two calls, the second coming before its dialog: a target that shares
    // its output with other writers keeps them together.
    virtual void ReportLinesBegin() {}
    virtual void ReportLinesDone() {}
    // A system-modal error box (caption "Error", error icon).
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
};

}  // namespace vellox
