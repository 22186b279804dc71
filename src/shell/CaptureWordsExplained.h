#pragma once
// The capture program keeps the design's words for its failures ("Failed to
// SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS"); on their way to the log
// window each such line is followed by a plain one that says what it means
// on this system and, when the program lacked the right to capture, what to
// grant. A capture program that explains itself in the line after (it names
// cap_net_raw, the vellox group or grant-capture.sh) is not explained twice.
#include <string>
#include <vector>

#include "engine/ReportTarget.h"

namespace vellox {

class CaptureWordsExplained : public ReportTarget {
  public:
    // `window`: where the lines go on; `program`: the capture program's path.
    CaptureWordsExplained(ReportTarget& window, std::string program);

    void AddLine(const std::string& line) override;
    void AddLines(const std::string* lines, std::size_t count) override;
    int LineCount() override { return window_.LineCount(); }
    void SetTopIndex(int index) override { window_.SetTopIndex(index); }
    bool IsWindowHidden() override { return window_.IsWindowHidden(); }
    void StartTrayAlert(const std::string& tip) override { window_.StartTrayAlert(tip); }
    bool RunInfectedAlert() override { return window_.RunInfectedAlert(); }
    WarningAnswer RunWarning() override { return window_.RunWarning(); }
    bool AnswersWithoutPerson() override { return window_.AnswersWithoutPerson(); }
    void ShowError(const std::string& text, const std::string& caption) override;

    // The channel has ended: an explanation still held for the line after
    // its term goes now.
    void Finish();

    // The plain line for a line in the design's words; empty for any other.
    static std::string ExplanationOf(const std::string& line, bool rightsMissing,
                                     const std::string& program);

  private:
    // The lines to show for `line`, in order, appended to `out`.
    void Pass(const std::string& line, std::vector<std::string>& out);

    ReportTarget& window_;
    const std::string program_;
    std::string held_;            // waits to see whether the program explains itself
    bool rightsMissing_ = false;  // the kernel refused the capture
};

}  // namespace vellox
