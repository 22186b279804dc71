/*
 * Turns the user's answers to the infected alert and the warning into effects: hanging up dial-up
 * connections, or storing the choice that keeps later warnings from being shown.
 */
#include "engine/AttackDialogs.h"

#include "engine/AttackReport.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {

void AnswerInfectedAlert(bool disconnect) {
    if (disconnect) HangUpAll();
}

void RunInfectedAlertRule(ReportTarget& target) { AnswerInfectedAlert(target.RunInfectedAlert()); }

bool WarningSwitchedOff() {
    return Profile().GetProfileInt(profile::kSettings, profile::kWarningNotShow,
                                   profile::defaults::kWarningNotShow) != 0;
}

void StoreWarningAnswer(const WarningAnswer& answer) {
    if (!answer.accepted) return;
    Profile().WriteProfileInt(profile::kSettings, profile::kWarningNotShow,
                              answer.doNotShow ? 1 : 0);
}

void RunWarningRule(ReportTarget& target) {
    // Dismissed without a look: nothing would be stored either way.
    if (target.AnswersWithoutPerson()) return;
    // Looked up on each run, so a box ticked for one attack already silences the warning for the
    // next.
    if (WarningSwitchedOff()) return;
    StoreWarningAnswer(target.RunWarning());
}

}  // namespace vellox
