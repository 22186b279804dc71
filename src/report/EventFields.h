#pragma once
// The machine-readable form of an event: named fields in a fixed order, with
// the names that collectors already map (those of the EVE alert format where
// one applies). The JSON lines, the journal and syslog all render this list.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AttackEvent.h"
#include "report/CommunityId.h"
#include "report/ReportSink.h"

namespace vellox {

// One answered question of the autostart guard.
struct GuardEvent {
    std::string question;         // the text the user (or the headless monitor) answered
    std::string place;            // the watched key or file
    std::string answer;           // "Yes", "No", ...
    std::int64_t timeMicros = 0;  // when it was answered, microseconds since the epoch, UTC
};

// An answer as the guard gives it: the place is the watched item, and its
// entry when there is one ("item: entry"); the time is now.
GuardEvent GuardEventFor(const std::string& question, const std::string& item,
                         const std::string& entry, const std::string& answer);

struct EventField {
    std::string name;  // "src_ip", or "alert.signature" inside the "alert" object
    std::string value;
    bool number = false;  // written without quotes in JSON
};

struct EventRecord {
    std::vector<EventField> fields;
    std::string message;  // one readable line for syslog's MESSAGE
    bool alert = true;    // an attack (priority warning) rather than a guard answer
};

// "2026-12-18T19:20:01.123456+0100": local time with its real offset, in
// the form the alert format's readers parse (no colon in the offset).
std::string FormatEventTime(std::int64_t microsSinceEpoch);
// The same text written at `out` (room for kEventTimeMaxLength bytes, no
// NUL added); returns its end. Nothing when the time has no local form.
inline constexpr std::size_t kEventTimeMaxLength = 64;
char* WriteEventTime(char* out, std::int64_t microsSinceEpoch);

// What every machine-readable form of an attack says of it, worked out once
// and without allocating. The attacker is the source (src_ip, src_port) and
// the attacked end the destination, whichever way the frame went;
// "direction" tells that. The hacker's address and name are the five-line
// record's.
struct AttackFacts {
    FlowTuple flow;
    std::string_view proto;
    std::string_view direction;  // "incoming", "outgoing" or "foreign"
    std::uint32_t signatureId = 0;
    std::string_view signature;
    std::string_view category;
    int severity = 0;
    IpAddress hacker;             // 0.0.0.0 for a frame between two others
    std::string_view hackerName;  // "Error finding IP" then
};
AttackFacts AttackFactsOf(const AttackEvent& event);

// The classification of an attack, in the words of the usual rule sets.
const char* AttackCategory(const AttackEvent& event);

// `thisHost` is the name of this machine. The event's frame time is the
// timestamp; 0 means `nowMicros`. The fields say the AttackFacts.
EventRecord AttackEventRecord(const AttackEvent& event, const std::string& thisHost,
                              std::int64_t nowMicros);
// One alert per type held back, with the count ("held_back.reports"), the
// sources and the top ones; the top source is its src_ip.
std::vector<EventRecord> HeldBackEventRecords(const HeldBackSummary& summary,
                                              const std::string& thisHost);
EventRecord GuardEventRecord(const GuardEvent& event, const std::string& thisHost);

// The monitor's health at one moment, for a "stats" event.
struct MonitorStats {
    std::int64_t timeMicros = 0;
    std::int64_t uptimeSeconds = 0;
    std::uint64_t frames = 0;            // handed to the rules
    bool live = false;                   // the capture's own counters below are known
    std::uint64_t captured = 0;          // received by the capture
    std::uint64_t droppedKernel = 0;     // lost in the capture's buffer
    std::uint64_t droppedInterface = 0;  // lost by the interface
    std::uint64_t interfaceLosses = 0;   // times the interface went away (live)
    std::uint64_t reports = 0;           // reports shown
    std::uint64_t heldBack = 0;          // reports the limit held back
    std::uint64_t reportsLost = 0;       // reports lost before the limit (a full hand-over)
    std::uint64_t eventLinesLost = 0;    // event lines an output could not take
};

// `event_type` "stats" with the counters in "stats".
EventRecord StatsEventRecord(const MonitorStats& stats, const std::string& thisHost);

// Microseconds since the epoch now, and this machine's host name.
std::int64_t WallTimeMicros();
std::string ThisHostName();

}  // namespace vellox
