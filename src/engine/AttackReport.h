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

namespace vellox {

inline constexpr int kWindowSeparatorLength = 73;
inline constexpr int kFileSeparatorLength = 71;
inline constexpr std::size_t kMaxHostNameLength = 255;

// Reports one attack: 0, or -1 (after a log line) when `protocol` is neither
// TCP nor UDP. Returns after the user has answered the dialog.
int ShowAttack(AttackType type, const TransportRecord& record, ProtocolCode protocol, bool infected,
               ReportTarget& target);

// vellox.log is held open only for the time of one record, so that nothing
// keeps its file system busy. Playing a capture file, where reports come
// thousands a second, it may stay open instead, the records gathered and
// written whole in batches (of 64 KiB, and whenever FlushLogFile is called,
// which the owner does at least once a second). false writes what is
// gathered and closes it.
void KeepLogFileOpen(bool keep);
// Writes the gathered records; the number of records that could not be
// written (the file could not be opened again, or the disk was full).
int FlushLogFile();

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
