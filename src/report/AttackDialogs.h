#pragma once
// What the alert and the warning do beyond showing themselves; the dialogs
// only display and hand back the user's answer.
#include <string>
#include <vector>

#include "engine/AttackEvent.h"
#include "engine/ReportTarget.h"
#include "platform/DialUp.h"

namespace vellox {

// What "Disconnect" did, for the message that tells the user.
struct HangUpOutcome {
    bool clientPresent = true;  // the network manager's client is installed
    bool enumerated = false;    // the active connections could be listed
    std::vector<DialUpConnection> hungUp;
    std::vector<DialUpConnection> failed;  // the one whose hang-up failed (at most one)
    std::size_t notTried = 0;              // left after a failed hang-up
};

// Hangs up every active dial-up connection in turn, stopping at the first
// that fails.
HangUpOutcome HangUpConnections();
// 1 when every active dial-up connection was hung up, 0 when the enumeration
// or a hang-up failed.
int HangUpAll();
// The message after "Disconnect": what was hung up, or that the network
// stays connected and why.
std::string HangUpMessage(const HangUpOutcome& outcome);
// Whether the message offers to turn all networking off.
bool OffersNetworkingOff(const HangUpOutcome& outcome);
// Turns all networking off; the message that tells how it went.
std::string TurnNetworkingOff();

// The infected alert: "Disconnect" hangs up every dial-up connection
// (whether that succeeds or not), "Continue" does nothing.
void AnswerInfectedAlert(bool disconnect);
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
