/*
 * Carries out what the user chooses in the infected alert and the attack warning. For the alert,
 * the answer from the report target leads to hanging up dial-up connections through
 * EngineDialUp(), and the collected HangUpOutcome can be turned into a message. For the warning,
 * profile settings decide whether it is shown at all, and an accepted answer is written back to
 * one of them.
 */
#include "report/AttackDialogs.h"

#include <vector>

#include "engine/EngineServices.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

constexpr std::size_t kMaxDialUpConnections = 20;

std::string Named(const DialUpConnection& connection) {
    // A connection without a name is shown by its id, so the quotes are never empty unless both
    // are.
    const std::string& name = connection.name.empty() ? connection.id : connection.name;
    return "\"" + name + "\" (" + connection.type + ")";
}

std::string NamedList(const std::vector<DialUpConnection>& connections) {
    std::string text;
    for (const DialUpConnection& connection : connections)
        text += (text.empty() ? "" : ", ") + Named(connection);
    return text;
}

// Starts in lower case because every message puts it after a semicolon.
constexpr char kStillConnected[] = "the network stays connected.";

}  // namespace

HangUpOutcome HangUpConnections() {
    HangUpOutcome outcome;
    DialUp& dialUp = EngineDialUp();
    outcome.clientPresent = dialUp.ClientPresent();
    std::vector<DialUpConnection> connections;
    // Leaving here keeps enumerated false, which tells a failed listing apart from a successful
    // one that found nothing.
    if (!dialUp.EnumerateConnections(connections, kMaxDialUpConnections)) return outcome;
    outcome.enumerated = true;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (!dialUp.HangUp(connections[i])) {
            outcome.failed.push_back(connections[i]);
            // The failed connection itself is not counted: with five connections and a failure at
            // i = 1, one is hung up, one failed and three were not tried.
            outcome.notTried = connections.size() - i - 1;
            break;
        }
        outcome.hungUp.push_back(connections[i]);
    }
    return outcome;
}

int HangUpAll() {
    const HangUpOutcome outcome = HangUpConnections();
    // An empty but successful listing also gives 1, as nothing was left connected that should have
    // been hung up.
    return outcome.enumerated && outcome.failed.empty() ? 1 : 0;
}

std::string HangUpMessage(const HangUpOutcome& outcome) {
    // The checks run from the earliest obstacle to the latest, so the message names the first one
    // that applied; the lists mean something only after both have passed.
    if (!outcome.clientPresent) {
        return "Nothing was disconnected: dial-up connections are hung up through "
               "NetworkManager, and its program nmcli is not installed; " +
               std::string(kStillConnected) +
               "\nUnplug the network cable or switch the connection off in the desktop's "
               "network settings.";
    }
    if (!outcome.enumerated) {
        return "Nothing was disconnected: NetworkManager (nmcli) could not list the active "
               "connections; " +
               std::string(kStillConnected);
    }
    // Each connection that is tried lands in one of the two lists, so both being empty means that
    // the listing itself was empty.
    if (outcome.hungUp.empty() && outcome.failed.empty())
        return "No dial-up connection was active; " + std::string(kStillConnected);
    std::string text;
    if (!outcome.hungUp.empty()) text = "Hung up: " + NamedList(outcome.hungUp) + ".";
    if (!outcome.failed.empty()) {
        if (!text.empty()) text += "\n";
        text += "Could not hang up " + NamedList(outcome.failed);
        // With one hung up, one failed and two left, the second line ends in "(2 more not tried);
        // it stays connected."
        if (outcome.notTried != 0)
            text += " (" + std::to_string(outcome.notTried) + " more not tried)";
        text += "; it stays connected.";
    }
    return text + "\nOther network connections (Ethernet, wireless) stay connected.";
}

// Depends on the client alone, so the offer is also made when the listing failed or every hang-up
// succeeded.
bool OffersNetworkingOff(const HangUpOutcome& outcome) { return outcome.clientPresent; }

std::string TurnNetworkingOff() {
    if (!EngineDialUp().TurnNetworkingOff())
        return "Networking could not be turned off: \"nmcli networking off\" failed (it may "
               "need an administrator's rights); " +
               std::string(kStillConnected);
    return "Networking is off: NetworkManager has disconnected every connection.\nTurn it on "
           "again from the desktop's network menu or with \"nmcli networking on\".";
}

void AnswerInfectedAlert(bool disconnect) {
    // The result is dropped, so a caller that wants to tell the user how it went needs
    // HangUpConnections and HangUpMessage instead.
    if (disconnect) HangUpAll();
}

void RunInfectedAlertRule(ReportTarget& target) { AnswerInfectedAlert(target.RunInfectedAlert()); }

// Reads the same entry that StoreWarningAnswer writes, so a ticked box holds back later warnings.
bool WarningSwitchedOff() {
    return Profile().GetProfileInt(profile::kSettings, profile::kWarningNotShow,
                                   profile::defaults::kWarningNotShow) != 0;
}

bool WarningWaitsForScan(const AttackEvent& event) {
    // The type is tested first, so events of other types never wait, whatever the setting says.
    return event.type == AttackPortScan &&
           Profile().GetProfileInt(profile::kSettings, profile::kWarnOnlyForScans,
                                   profile::defaults::kWarnOnlyForScans) != 0;
}

void StoreWarningAnswer(const WarningAnswer& answer) {
    // Without this return a dismissal would overwrite the stored choice with whatever the check
    // box held.
    if (!answer.accepted) return;
    Profile().WriteProfileInt(profile::kSettings, profile::kWarningNotShow,
                              answer.doNotShow ? 1 : 0);
}

void RunWarningRule(const AttackEvent& event, ReportTarget& target) {
    // Dismissed without a look: nothing would be stored either way.
    if (target.AnswersWithoutPerson()) return;
    // Both settings are tested before the dialog opens, so a held-back warning neither appears nor
    // changes the stored choice.
    if (WarningSwitchedOff() || WarningWaitsForScan(event)) return;
    StoreWarningAnswer(target.RunWarning());
}

}  // namespace vellox
