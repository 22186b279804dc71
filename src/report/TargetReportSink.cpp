/*
 * Adds each report's or summary's lines to the target's log, scrolls to the newest, and starts a
 * tray alert only while the window is hidden.
 */
#include "report/TargetReportSink.h"

#include "report/ReportText.h"

namespace vellox {

void TargetReportSink::OnAttack(const AttackEvent& event) {
    const AttackLines& lines = RenderAttack(event);
    target_.AddLines(lines.data(), lines.size());
    // Counted after the lines are added, so this is the last one's index.
    target_.SetTopIndex(target_.LineCount() - 1);
    if (target_.IsWindowHidden()) target_.StartTrayAlert(AttackTrayTip(event));
}

void TargetReportSink::OnHeldBack(const HeldBackSummary& summary) {
    const std::vector<std::string> lines = HeldBackWindowLines(summary);
    target_.AddLines(lines.data(), lines.size());
    target_.SetTopIndex(target_.LineCount() - 1);
    if (target_.IsWindowHidden()) target_.StartTrayAlert(HeldBackTrayTip(summary));
}

}  // namespace vellox
