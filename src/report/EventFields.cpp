/*
 * Turns attacks, held-back summaries, guard answers and monitor counters into EventRecords: an
 * ordered list of named text fields plus one readable message. For an attack, AttackFactsOf first
 * works out who is source and destination and how it is classified, and AttackEventRecord renders
 * those facts; the other builders fill their lists directly from their input. Every timestamp
 * passes through WriteEventTime, which keeps the last second's text per thread. EventOutputs later
 * adds the interface, sensor and event id, and relies on the timestamp being the first field.
 */
#include "report/EventFields.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/Endpoint.h"
#include "report/AttackSignatures.h"
#include "report/LocalZone.h"
#include "report/ReportText.h"

namespace vellox {
namespace {

// Any value other than the two named ones gives "foreign". The results are literals, so the
// string_view kept in AttackFacts does not depend on the event's lifetime.
const char* DirectionText(Direction direction) {
    switch (direction) {
        case Incoming:
            return "incoming";
        case Outgoing:
            return "outgoing";
        default:
            return "foreign";
    }
}

// The true marks the value as a JSON number, written without quotes. The parameter is signed, so
// full-range unsigned counters go through the lambda in StatsEventRecord instead.
EventField Number(const char* name, std::int64_t value) {
    return {name, std::to_string(value), true};
}

// The alert object's fields, in the order of the format.
void AppendAlert(std::vector<EventField>& fields, std::uint32_t id, std::string_view signature,
                 std::string_view category, int severity) {
    fields.push_back({"alert.action", "allowed"});
    fields.push_back(Number("alert.gid", kSignatureGid));
    fields.push_back(Number("alert.signature_id", id));
    fields.push_back(Number("alert.rev", kSignatureRev));
    fields.push_back({"alert.signature", std::string(signature)});
    fields.push_back({"alert.category", std::string(category)});
    fields.push_back(Number("alert.severity", severity));
}

}  // namespace

char* WriteEventTime(char* out, std::int64_t micros) {
    // Division rounds toward zero, so a time before the epoch needs correcting: -1 gives second 0
    // and fraction -1, which the step below turns into second -1 and fraction 999999.
    std::int64_t seconds = micros / 1000000;
    std::int64_t fraction = micros % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    // The text of the second is kept per thread (reports come in bursts);
    // only the microseconds are written each time.
    struct Kept {
        // Stays false after a failed format too, so the next call tries again instead of using a
        // broken text.
        bool valid = false;
        std::int64_t seconds = 0;
        // The LocalZoneReadings value the text was made under; once it differs, the text is stale
        // even for the same second.
        unsigned reading = 0;
        char text[kEventTimeMaxLength];
        std::size_t length = 0;
        std::size_t dot = 0;  // the year may have more than four digits
    };
    thread_local Kept kept;
    RefreshLocalZone();  // before the look at the readings: TZ may have changed
    const unsigned reading = LocalZoneReadings();
    if (!kept.valid || kept.seconds != seconds || kept.reading != reading) {
        const std::tm& local = LocalTimeOf(static_cast<std::time_t>(seconds));
        // Seconds east of UTC, negative to the west. The sign is printed on its own because an
        // offset such as -1800 has an hour part of 00 that could not carry it. For -12600 the
        // magnitude 12600 gives 3 hours and 1800 / 60 = 30 minutes, so "-0330".
        const long east = local.tm_gmtoff;
        const long magnitude = std::labs(east);
        // The six zeros only hold the place of the microseconds, which are filled in on the
        // caller's copy below.
        const int length = std::snprintf(
            kept.text, sizeof kept.text, "%04d-%02d-%02dT%02d:%02d:%02d.000000%c%02ld%02ld",
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec, east >= 0 ? '+' : '-', magnitude / 3600, magnitude % 3600 / 60);
        // snprintf returns the length it wanted to write, so a value of the buffer size or more
        // means the text was cut off and must not be used.
        kept.valid = length > 0 && static_cast<std::size_t>(length) < sizeof kept.text;
        kept.length = kept.valid ? static_cast<std::size_t>(length) : 0;
        kept.dot = std::string_view(kept.text, kept.length).find('.');
        kept.seconds = seconds;
        kept.reading = reading;
    }
    // Returning `out` unchanged tells the caller that nothing was written; FormatEventTime then
    // yields an empty string.
    if (!kept.valid) return out;
    std::memcpy(out, kept.text, kept.length);
    // Fills the six digits from the last to the first: a fraction of 42 puts '2' at dot + 6, '4'
    // at dot + 5 and zeros before them, giving ".000042". The kept text is not touched, so it
    // serves other fractions of the same second.
    for (std::size_t i = kept.dot + 6; i > kept.dot; --i, fraction /= 10) {
        out[i] = static_cast<char>('0' + fraction % 10);
    }
    return out + kept.length;
}

std::string FormatEventTime(std::int64_t micros) {
    char text[kEventTimeMaxLength];
    // The text has no NUL, so the string is built from the range between the start and the
    // returned end.
    return std::string(text, WriteEventTime(text, micros));
}

const char* AttackCategory(const AttackEvent& event) {
    return SignatureOf(event.type, event.direction).category;
}

AttackFacts AttackFactsOf(const AttackEvent& event) {
    AttackFacts facts;
    // An outgoing frame (the station's reset, its banner or answer) went
    // from the attacked end to the attacker: turned round, the attacker is
    // the source.
    const bool turn = event.direction == Outgoing;
    FlowTuple& flow = facts.flow;
    flow.source = turn ? event.destinationAddress : event.sourceAddress;
    flow.destination = turn ? event.sourceAddress : event.destinationAddress;
    // For an outgoing frame from port 80 to port 40000, the flow gets source port 40000 and
    // destination port 80. Addresses and ports must turn together, or the flow would pair one
    // end's address with the other's port.
    flow.sourcePort = static_cast<std::uint16_t>(turn ? event.destinationPort : event.sourcePort);
    flow.destinationPort =
        static_cast<std::uint16_t>(turn ? event.sourcePort : event.destinationPort);
    // The protocol follows from the attack type, not from a field of the frame. Its number enters
    // the flow and so the hash behind flow_id and community_id.
    const TypeProtocol protocol = ProtoOfType(event.type);
    flow.protocol = protocol.number;
    facts.proto = protocol.name;
    facts.direction = DirectionText(event.direction);
    // Looked up with the event's own direction, not the turned one, so the signature still tells
    // which way the frame went.
    const AttackSignature& id = SignatureOf(event.type, event.direction);
    facts.signatureId = id.id;
    facts.signature = AttackTypeText(event.type, event.direction);
    facts.category = id.category;
    facts.severity = event.infected ? kSeverityInfected : kSeverityAttack;
    // As the five-line record has them (HackerAddressText, HostText): a
    // frame between two other hosts names nobody.
    if (TowardsStation(event)) facts.hacker = event.HackerAddress();
    facts.hackerName = HostText(event);
    return facts;
}

EventRecord AttackEventRecord(const AttackEvent& event, const std::string& thisHost,
                              std::int64_t nowMicros) {
    const AttackFacts facts = AttackFactsOf(event);
    const FlowTuple& flow = facts.flow;
    const std::string hackerIp = facts.hacker.Text();
    const std::string source = flow.source.Text();
    const std::string destination = flow.destination.Text();
    // Hashed from the turned flow, which changes nothing, as the hash orders the two ends itself.
    // With mixed address families flow_id is 1 and community_id is still present but empty.
    const FlowIds ids = FlowIdsOf(flow);

    EventRecord record;
    record.alert = true;
    // 20 fields are added here, and EventOutputs adds up to 6 more, so the vector does not grow
    // again.
    record.fields.reserve(32);  // the alert's fields and those every event adds
    // Each field made in its place: a list to assign from would copy every
    // text once more.
    std::vector<EventField>& fields = record.fields;
    // Must stay first: EventOutputs inserts in_iface at the second place, right after it.
    fields.push_back(
        {"timestamp", FormatEventTime(event.frameTimeMicros != 0 ? event.frameTimeMicros : nowMicros)});
    fields.push_back({"flow_id", std::to_string(ids.flowId), true});
    fields.push_back({"event_type", "alert"});
    fields.push_back({"src_ip", source});
    fields.push_back(Number("src_port", flow.sourcePort));
    fields.push_back({"dest_ip", destination});
    fields.push_back(Number("dest_port", flow.destinationPort));
    fields.push_back({"proto", std::string(facts.proto)});
    fields.push_back({"community_id", std::string(ids.CommunityId())});
    fields.push_back({"direction", std::string(facts.direction)});
    AppendAlert(record.fields, facts.signatureId, facts.signature, facts.category, facts.severity);
    record.fields.push_back({"host", thisHost});
    record.fields.push_back({"hacker_ip", hackerIp});
    record.fields.push_back({"hacker_name", std::string(facts.hackerName)});
    // Appended piece by piece into room for all of it.
    std::string& message = record.message;
    // Only a reservation; a longer text still fits, at the price of another allocation.
    message.reserve(128 + facts.hackerName.size());
    message += facts.signature;
    message += " from ";
    message += hackerIp;
    message += " (";
    message += facts.hackerName;
    message += "), ";
    message += facts.proto;
    message += ' ';
    message += source;
    // IPv6 addresses get no brackets, so the port is what follows the last colon.
    message += ':';
    message += std::to_string(flow.sourcePort);
    message += " -> ";
    message += destination;
    message += ':';
    message += std::to_string(flow.destinationPort);
    return record;
}

std::vector<EventRecord> HeldBackEventRecords(const HeldBackSummary& summary,
                                              const std::string& thisHost) {
    std::vector<EventRecord> records;
    for (const HeldBackCount& count : summary.counts) {
        // The lookup needs a direction and a count is taken by type alone, so Foreign stands for
        // all of them: a type's summary has the same id and text whichever way its frames went.
        const AttackSignature& id = SignatureOf(count.type, Foreign);
        const std::string type = AttackTypeText(count.type, Foreign);
        const std::string signature = "Reports held back: " + type;
        const std::string sources = HeldBackSourcesText(count);
        // Sources counted but not listed in top: 12 sources with 5 listed leave 7. The size is
        // cast to signed so that a longer list gives a negative number, shown as 0 below, and does
        // not wrap round.
        const std::int64_t others = count.sources - static_cast<std::int64_t>(count.top.size());
        EventRecord record;
        record.alert = true;
        record.fields = {{"timestamp", FormatEventTime(summary.secondMicros)},
                         {"event_type", "alert"}};
        // With no top source the field is left out, not written empty.
        if (!count.top.empty()) record.fields.push_back({"src_ip", count.top.front().address.Text()});
        record.fields.push_back({"proto", ProtoOfType(count.type).name});
        AppendAlert(record.fields, id.heldBackId, signature.c_str(), id.category,
                    kSeveritySummary);
        record.fields.push_back(Number("held_back.reports", count.reports));
        record.fields.push_back(Number("held_back.sources", count.sources));
        record.fields.push_back({"held_back.top", sources});
        record.fields.push_back(Number("held_back.more_sources", others > 0 ? others : 0));
        record.fields.push_back(Number("held_back.limit", summary.limit));
        record.fields.push_back({"host", thisHost});
        record.message = "Reports held back: " + std::to_string(count.reports) + " of " + type +
                         " from " + sources;
        records.push_back(std::move(record));
    }
    return records;
}

GuardEvent GuardEventFor(const std::string& question, const std::string& item,
                         const std::string& entry, const std::string& answer) {
    GuardEvent event;
    event.question = question;
    // Without an entry the place is the item alone, with no trailing ": ".
    event.place = entry.empty() ? item : item + ": " + entry;
    event.answer = answer;
    event.timeMicros = WallTimeMicros();
    return event;
}

EventRecord GuardEventRecord(const GuardEvent& event, const std::string& thisHost) {
    EventRecord record;
    // Records start out as alerts; left that way, a guard answer would go to the system log as a
    // warning.
    record.alert = false;
    // A timeMicros of 0 means the time was not set, and the present time is used.
    record.fields = {
        {"timestamp", FormatEventTime(event.timeMicros != 0 ? event.timeMicros : WallTimeMicros())},
        {"event_type", "autostart"},
        {"host", thisHost},
        {"autostart.place", event.place},
        {"autostart.question", event.question},
        {"autostart.answer", event.answer},
    };
    record.message = "Autostart change at " + event.place + ": answered " + event.answer;
    return record;
}

EventRecord StatsEventRecord(const MonitorStats& stats, const std::string& thisHost) {
    // Takes the full unsigned range, where Number would turn a value above the signed maximum
    // negative.
    auto count = [](const char* name, std::uint64_t value) {
        return EventField{name, std::to_string(value), true};
    };
    EventRecord record;
    record.alert = false;
    record.fields = {{"timestamp", FormatEventTime(stats.timeMicros)},
                     {"event_type", "stats"},
                     count("stats.uptime", static_cast<std::uint64_t>(stats.uptimeSeconds)),
                     count("stats.frames", stats.frames)};
    // When the capture's counters are not known they are left out, so a reader does not take a 0
    // for "nothing lost".
    if (stats.live) {
        record.fields.push_back(count("stats.captured", stats.captured));
        record.fields.push_back(count("stats.dropped_kernel", stats.droppedKernel));
        record.fields.push_back(count("stats.dropped_interface", stats.droppedInterface));
        record.fields.push_back(count("stats.interface_lost", stats.interfaceLosses));
    }
    record.fields.push_back(count("stats.reports", stats.reports));
    record.fields.push_back(count("stats.held_back", stats.heldBack));
    record.fields.push_back(count("stats.reports_lost", stats.reportsLost));
    record.fields.push_back(count("stats.event_lines_lost", stats.eventLinesLost));
    record.fields.push_back({"host", thisHost});
    // The losses appear only for a live capture; otherwise the text reads like "Statistics: 100
    // frames, 2 reports, 0 held back, up 60 s".
    record.message = "Statistics: " + std::to_string(stats.frames) + " frames, " +
                     (stats.live ? std::to_string(stats.droppedKernel) + " dropped by the kernel, " +
                                       std::to_string(stats.droppedInterface) +
                                       " by the interface, "
                                 : std::string()) +
                     std::to_string(stats.reports) + " reports, " +
                     std::to_string(stats.heldBack) + " held back, up " +
                     std::to_string(stats.uptimeSeconds) + " s";
    return record;
}

std::int64_t WallTimeMicros() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // Widened before multiplying, so the product is computed in 64 bits whatever the width of
    // tv_sec.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

std::string ThisHostName() {
    // Zero-filled, with the last byte withheld from gethostname, so the name ends in a NUL even if
    // it was cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace vellox
