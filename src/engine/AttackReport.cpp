/*
 * Turns a detected attack into an AttackEvent and delivers it. ShowAttack checks the protocol,
 * builds the event, and either submits it to the target's pipeline or runs the outputs itself:
 * window, log file, event outputs, then a dialog. The other functions supply parts of a report,
 * such as the type text, the time text, the cleaned host name and the file record, while HangUpAll
 * carries out a "Disconnect" answer to the infected alert.
 */
#include "engine/AttackReport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/AttackDialogs.h"
#include "engine/EngineServices.h"
#include "engine/EventOutputsSink.h"
#include "engine/LocalZone.h"
#include "engine/LogFile.h"
#include "engine/LogFileSink.h"
#include "engine/ReportPipeline.h"
#include "engine/TargetReportSink.h"

namespace vellox {
namespace {

constexpr std::size_t kMaxDialUpConnections = 20;

// Fixed English names, whatever locale the desktop has set.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// The whole record is built first and appended in one call, so its lines and separator are handed
// over together.
bool AppendLogFileRecord(const std::vector<std::string>& lines) {
    std::string record;
    for (const std::string& line : lines) record += line + "\r\n";
    record += std::string(kFileSeparatorLength, '-') + "\r\n";
    int error = 0;
    return AppendToLogFile(record, &error) == LogAppendResult::kWritten;
}

const char* AttackTypeText(AttackType type, Direction direction) {
    switch (type) {
        case AttackNetBus1x:
            return "Attention! NetBus 1.x intrusion";
        case AttackNetBus2Pro:
            return "Attention! NetBus 2.0 Pro intrusion";
        case AttackBackOrifice:
            if (direction == Outgoing) return "Attention! Back Orifice intrusion";
            if (direction == Incoming) return "Back Orifice scanning";
            return "Back Orifice";
        case AttackPortScan:
            return "TCP port scanning";
    }
    // Reached only by a value outside the enumeration, since each named type returns above.
    return "Error getting attack type";
}

std::string FormatAttackTime() { return FormatAttackTime(EngineWallTime()); }

std::string FormatAttackTime(std::time_t moment) {
    const std::tm& local = LocalTimeOf(moment);
    // A report writes its time twice (window and file), and a burst shares
    // its second: the text is kept per thread while moment and zone stay.
    struct Kept {
        bool valid = false;
        std::time_t moment = 0;
        unsigned reading = 0;
        std::string text;
    };
    thread_local Kept kept;
    // Taken after LocalTimeOf has run. A changed reading discards the kept text even when the
    // moment is the same, because the offset may differ.
    const unsigned reading = LocalZoneReadings();
    if (kept.valid && kept.moment == moment && kept.reading == reading) return kept.text;
    // `timezone` is the standard offset in seconds west of UTC.
    long east = -timezone;
    // The sign is printed separately, so hours and minutes must come from a positive number. With
    // timezone at 12600, east is -12600 and the text is "-03:30": 12600 / 3600 is 3, and the
    // remaining 1800 seconds are 30 minutes.
    long magnitude = std::labs(east);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d [GMT %c%02ld:%02ld]",
                  kWeekdays[local.tm_wday % 7], kMonths[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900,
                  east >= 0 ? '+' : '-', magnitude / 3600, magnitude % 3600 / 60);
    kept = {true, moment, reading, text};
    return kept.text;
}

std::string SanitizeHostName(std::string_view name) {
    std::string safe(name.substr(0, kMaxHostNameLength));
    for (char& c : safe) {
        auto byte = static_cast<unsigned char>(c);
        // Replacement is byte for byte, so the length stays within the cut. A line feed becomes
        // one '?', and a two-byte UTF-8 character becomes two.
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return safe;
}

std::string ResolveHost(const IpAddress& address) {
    return SanitizeHostName(EngineResolver().ReverseLookup(address));
}

int HangUpAll() {
    std::vector<DialUpConnection> connections;
    DialUp& dialUp = EngineDialUp();
    if (!dialUp.EnumerateConnections(connections, kMaxDialUpConnections)) return 0;
    for (const DialUpConnection& connection : connections) {
        // The first failure ends the loop, so connections later in the list are not tried. An
        // empty list returns 1.
        if (!dialUp.HangUp(connection)) return 0;
    }
    return 1;
}

AttackEvent MakeAttackEvent(AttackType type, const TransportRecord& record, ProtocolCode protocol,
                            bool infected) {
    AttackEvent event;
    event.type = type;
    event.direction = record.direction;
    event.protocol = protocol;
    event.infected = infected;
    // A frame time of 0 means none was recorded. The clock's seconds are widened to 64 bits before
    // the multiplication, so the microseconds fit.
    event.frameTimeMicros = record.frameTimeMicros != 0
                                ? record.frameTimeMicros
                                : static_cast<std::int64_t>(EngineWallTime()) * 1000000;
    event.sourceAddress = record.sourceAddress;
    event.destinationAddress = record.destinationAddress;
    event.sourcePort = record.sourcePort;
    event.destinationPort = record.destinationPort;
    return event;
}

int ShowAttack(AttackType type, const TransportRecord& record, ProtocolCode protocol, bool infected,
               ReportTarget& target) {
    if (protocol != ProtoTcp && protocol != ProtoUdp) {
        target.AddLine("Unknown protocol in ShowAttack(...)");
        return -1;
    }
    AttackEvent event = MakeAttackEvent(type, record, protocol, infected);
    // Leaves before the host name lookup, so the calling thread does not wait for the resolver
    // here.
    if (ReportPipeline* pipeline = target.Pipeline()) {
        pipeline->Submit(event);
        return 0;
    }

    // No pipeline: everything at once, on this thread, as the report always was.
    if (event.direction == Outgoing || event.direction == Incoming) {
        // Must precede the sinks, which render the event as it stands. A Foreign frame keeps an
        // empty name.
        event.hackerName = ResolveHost(event.HackerAddress());
    }
    TargetReportSink window(target);
    window.OnAttack(event);
    LogFileSink file(target);
    file.OnAttack(event);
    EventOutputsSink events;
    events.OnAttack(event);
    // The dialog comes after the outputs, so the report is already delivered while a user is still
    // deciding.
    if (infected) {
        RunInfectedAlertRule(target);
    } else {
        RunWarningRule(target);
    }
    return 0;
}

void TickReports(ReportTarget& target) {
    if (ReportPipeline* pipeline = target.Pipeline()) {
        // Scaled to microseconds, the unit of frameTimeMicros in submitted events.
        pipeline->Tick(static_cast<std::int64_t>(EngineWallTime()) * 1000000);
    }
}

}  // namespace vellox
