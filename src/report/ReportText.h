#pragma once
// The texts of a report, rendered from its value: the log window's five
// lines, the log file's five-line record, the tray tip, and the same for the
// summary of held-back reports. Every output prints addresses through
// HackerAddressText, so an address looks the same everywhere.
#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/AttackEvent.h"
#include "report/ReportSink.h"

namespace vellox {

inline constexpr int kWindowSeparatorLength = 73;
inline constexpr int kFileSeparatorLength = 71;

const char* AttackTypeText(AttackType type, Direction direction);

// "Mon Jul 05 11:03:35 1999 [GMT +03:00]": local time, and the zone's standard
// offset (daylight saving not included) read again from the environment.
std::string FormatAttackTime();
std::string FormatAttackTime(std::time_t moment);

// The attacker's address as the report prints it; "0.0.0.0" for a frame
// that was neither to nor from the station.
std::string HackerAddressText(const AttackEvent& event);
// Whether the frame was to or from the station (not between two other hosts).
bool TowardsStation(const AttackEvent& event);
// The name in the parentheses: the looked-up name, or "Error finding IP"
// when the frame was neither to nor from the station. Lives as long as `event`.
std::string_view HostText(const AttackEvent& event);
// "Mon Jul 05 11:03:35 1999 [GMT +03:00]" for the frame's time.
std::string AttackTimeText(const AttackEvent& event);

// A report's five window lines: separator (73), "Type of attack: ",
// "Time: ", "Hacker IP: ", "Ports: ".
using AttackLines = std::array<std::string, 5>;
AttackLines AttackWindowLines(const AttackEvent& event);
// The same, rendered on this thread and kept there with their room until its
// next call: the text lines and the file record of one report share one
// rendering, made again only for a report that reads differently or once
// the zone has been read again, so a warm thread allocates nothing for it.
const AttackLines& RenderAttack(const AttackEvent& event);
// The four text lines and the 71-hyphen separator, each ending in CR LF.
std::string AttackFileRecord(const AttackEvent& event);
// The same appended to `out`, from this thread's rendering.
void AppendAttackFileRecord(std::string& out, const AttackEvent& event);
// "TCP port scanning from 10.0.0.7, ports 1031->139": one attack in a phrase.
std::string AttackPhrase(const AttackEvent& event);
// "Attack from " and the host text.
std::string AttackTrayTip(const AttackEvent& event);

// One five-line entry per type held back, in the shape of an attack's:
// separator (73), "Reports held back: N of TYPE from M sources", "Time: "
// with the second they belong to, "From: 10.0.0.9 (990), ... and K more"
// (the top sources with their counts), "Limit: L reports a second".
std::vector<std::string> HeldBackWindowLines(const HeldBackSummary& summary);
// The same as five-line file records: four lines, then the 71-hyphen one, CR LF each.
std::string HeldBackFileRecord(const HeldBackSummary& summary);
// "10.0.0.9 (990), 10.0.0.8 (3) and 12 more".
std::string HeldBackSourcesText(const HeldBackCount& count);
// "Reports held back: N".
std::string HeldBackTrayTip(const HeldBackSummary& summary);

// "Reports lost: N (...)": reports that came faster than the outputs took them.
std::string ReportsLostText(std::uint64_t count);
// The same with the time, as a record of vellox.log (CR LF each, the 71-hyphen line).
std::string ReportsLostFileRecord(std::uint64_t count);

}  // namespace vellox
