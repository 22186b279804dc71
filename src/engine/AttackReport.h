#pragma once
// Where a detected attack leaves the engine: the rules call ShowAttack, which
// makes the report's value and hands it to the target's receiver (the report
// pipeline); what becomes of it then is the report library's.
#include <cstdint>

#include "engine/AttackEvent.h"
#include "engine/FrameRecords.h"
#include "engine/ReportTarget.h"

namespace vellox {

// Reports one attack: 0, or -1 (after a log line) when `protocol` is neither
// TCP nor UDP. With the target's pipeline the report is handed on and the
// call returns at once; without one it is delivered before the call returns.
int ShowAttack(AttackType type, const TransportRecord& record, ProtocolCode protocol, bool infected,
               ReportTarget& target);
// Reports one prepared event the same way (a scan record).
int ShowAttackEvent(AttackEvent event, ReportTarget& target);
// The report's value; stamped with the frame's time, or the engine's clock
// when the frame has none.
AttackEvent MakeAttackEvent(AttackType type, const TransportRecord& record, ProtocolCode protocol,
                            bool infected);
// Lets the target's pipeline close the limits' second while no frame comes.
void TickReports(ReportTarget& target);

}  // namespace vellox
