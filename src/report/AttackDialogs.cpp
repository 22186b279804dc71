#include "report/AttackDialogs.h"

#include <vector>

#include "engine/EngineServices.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

constexpr std::size_t kMaxDialUpConnections = 20;

}  // namespace

int HangUpAll() {
    std::vector<DialUpConnection> connections;
    DialUp& dialUp = EngineDialUp();
    if (!dialUp.EnumerateConnections(connections, kMaxDialUpConnections)) return 0;
    for (const DialUpConnection& connection : connections) {
        if (!dialUp.HangUp(connection)) return 0;
    }
    return 1;
}

void AnswerInfectedAlert(bool disconnect) {
    if (disconnect) HangUpAll();
}

void RunInfectedAlertRule(ReportTarget& target) { AnswerInfectedAlert(target.RunInfectedAlert()); }

bool WarningSwitchedOff() {
    return Profile().GetProfileInt(profile::kSettings, profile::kWarningNotShow,
                                   profile::defaults::kWarningNotShow) != 0;
}

bool WarningWaitsForScan(const AttackEvent& event) {
    return event.type == AttackPortScan &&
           Profile().GetProfileInt(profile::kSettings, profile::kWarnOnlyForScans,
                                   profile::defaults::kWarnOnlyForScans) != 0;
}

void StoreWarningAnswer(const WarningAnswer& answer) {
    if (!answer.accepted) return;
    Profile().WriteProfileInt(profile::kSettings, profile::kWarningNotShow,
                              answer.doNotShow ? 1 : 0);
}

void RunWarningRule(const AttackEvent& event, ReportTarget& target) {
    // Dismissed without a look: nothing would be stored either way.
    if (target.AnswersWithoutPerson()) return;
    if (WarningSwitchedOff() || WarningWaitsForScan(event)) return;
    StoreWarningAnswer(target.RunWarning());
}

}  // namespace vellox
