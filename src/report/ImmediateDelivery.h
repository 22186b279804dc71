#pragma once
// A report delivered at once, on the reporting thread, for a target without
// a pipeline: its lines and tray, the log file, the event outputs, then the
// alert or warning rule through the target.
#include "engine/AttackEvent.h"
#include "engine/ReportTarget.h"

namespace vellox {

void DeliverAttackNow(AttackEvent& event, ReportTarget& target);
// Makes DeliverAttackNow the engine's delivery for targets without a
// pipeline; any number of calls, from any thread.
void InstallImmediateDelivery();

}  // namespace vellox
