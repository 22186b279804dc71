/*
 * Passes each report and held-back summary straight to the event outputs set at that moment,
 * dropping it when none are.
 */
#include "report/EventOutputsSink.h"

#include "report/EventOutputs.h"

namespace vellox {

void EventOutputsSink::OnAttack(const AttackEvent& event) {
    if (EventOutputs* outputs = CurrentEventOutputs()) outputs->Attack(event);
}

void EventOutputsSink::OnHeldBack(const HeldBackSummary& summary) {
    if (EventOutputs* outputs = CurrentEventOutputs()) outputs->HeldBack(summary);
}

}  // namespace vellox
