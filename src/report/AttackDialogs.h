#pragma once
// What the alert and the warning do beyond showing themselves; the dialogs
// only display and hand back the user's answer.
#include "engine/AttackEvent.h"
#include "engine/ReportTarget.h"

namespace vellox {

// The infected alert: "Disconnect" hangs up every dial-up connection
// (whether that succeeds or not), "Continue" does nothing.
void AnswerInfectedAlert(bool disconnect);
// 1 when every active dial-up connection was hung up, 0 when the enumeration
// or a hang-up failed.
int HangUpAll();
void RunInfectedAlertRule(ReportTarget& target);

// The warning: not shown at all while "Settings"/"WarningNotShow" is not 0;
// OK stores the check box (1 ticked, 0 not), a dismissal stores nothing.
bool WarningSwitchedOff();
// True when "Settings"/"WarnOnlyForScans" is not 0 and `event` is a single
// refused connection request: its warning waits for the scan's record.
bool WarningWaitsForScan(const AttackEvent& event);
void StoreWarningAnswer(const WarningAnswer& answer);
void RunWarningRule(const AttackEvent& event, ReportTarget& target);

}  // namespace vellox
