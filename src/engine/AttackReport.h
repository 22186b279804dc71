#pragma once
// The one place where a detected attack becomes visible: the log-window
// entry, the tray alert, the "vellox.log" record and the dialog.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AttackEvent.h"
#include "engine/Endpoint.h"
#include "engine/FrameRecords.h"
#include "engine/ReportTarget.h"
#include "engine/ReportText.h"

namespace vellox {

inline constexpr std::size_t kMaxHostNameLength = 255;

// Reports one attack: 0, or -1 (after a log line) when `protocol` is neither
// TCP nor UDP. With the target's pipeline the report is handed on and the
// call returns at once; without one it is delivered before the call returns.
int ShowAttack(AttackType type, const TransportRecord& record, ProtocolCode protocol, bool infected,
               ReportTarget& target);
// The report's value; stamped with the frame's time, or the engine's clock
// when the frame has none.
AttackEvent MakeAttackEvent(AttackType type, const TransportRecord& record, ProtocolCode protocol,
                            bool infected);
// Lets the target's pipeline close the limits' second while no frame comes.
void TickReports(ReportTarget& target);

// "Mon Jul 05 11:03:35 1999 [GMT +03:00]": local time, and the zone's standard
// offset (daylight saving not included) read again from the environment.
std::string FormatAttackTime();
std::string FormatAttackTime(std::time_t moment);

// The host name of an address, made safe to print; empty when there is none.
std::string ResolveHost(const IpAddress& address);
// Every byte outside printable ASCII becomes '?', and the text is cut at 255
// characters, so that no name can start a line or a record of its own.
std::string SanitizeHostName(std::string_view name);

// 1 when every active dial-up connection was hung up, 0 when the enumeration
// or a hang-up failed.
int HangUpAll();

const char* AttackTypeText(AttackType type, Direction direction);

// Appends one record to the log file: each line ended by "\r\n", then the
// separator line. False when the file cannot be opened. Attack records and
// the start-up guard's answers both go through here.
bool AppendLogFileRecord(const std::vector<std::string>& lines);

}  // namespace vellox
