/*
 * Runs one report through three sinks on the caller's stack, each built for this call alone, then
 * through one of two rules chosen by whether the event is an infection.
 */
#include "report/ImmediateDelivery.h"

#include "engine/AttackReceiver.h"
#include "report/AttackDialogs.h"
#include "report/EventOutputsSink.h"
#include "report/LogFileSink.h"
#include "report/NameResolver.h"
#include "report/ReportText.h"
#include "report/TargetReportSink.h"

namespace vellox {

void DeliverAttackNow(AttackEvent& event, ReportTarget& target) {
    if (TowardsStation(event)) {
        // Stored before the sinks run, as all three read this same event.
        event.hackerName = ResolveHost(event.HackerAddress());
    }
    TargetReportSink window(target);
    window.OnAttack(event);
    LogFileSink file(target);
    file.OnAttack(event);
    EventOutputsSink events;
    events.OnAttack(event);
    if (event.infected) {
        RunInfectedAlertRule(target);
    } else {
        RunWarningRule(event, target);
    }
}

void InstallImmediateDelivery() { SetImmediateDelivery(&DeliverAttackNow); }

}  // namespace vellox
