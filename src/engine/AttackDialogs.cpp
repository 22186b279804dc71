#include "engine/AttackDialogs.h"

#include "engine/AttackReport.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {

void RunInfectedAlertRule(ReportTarget& target) {
    if (target.RunInfectedAlert()) HangUpAll();
}

void RunWarningRule(ReportTarget& target) {
    // Dismissed without a look: nothing would be stored either way.
    if (target.AnswersWithoutPerson()) return;
    if (Profile().GetProfileInt(profile::kSettings, profile::kWarningNotShow,
                                profile::defaults::kWarningNotShow) != 0) {
        return;
    }
    WarningAnswer answer = target.RunWarning();
    if (answer.accepted) {
        Profile().WriteProfileInt(profile::kSettings, profile::kWarningNotShow,
                                  answer.doNotShow ? 1 : 0);
    }
}

}  // namespace vellox
