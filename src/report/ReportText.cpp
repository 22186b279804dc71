/*
 * Turns attack events and held-back summaries into the text that the log window, the log file and
 * the tray show. An attack is rendered into five lines kept per thread, and its file record and
 * phrase take their text from those lines, so the outputs agree. A summary becomes four lines per
 * type, to which the window and file forms add their separators at different ends. Times have a
 * per-thread cache of their own, good for one second and one reading of the zone.
 */
#include "report/ReportText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "engine/EngineServices.h"
#include "report/LocalZone.h"

namespace vellox {
namespace {

// Fixed English names, whatever locale the desktop has set.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::time_t Seconds(std::int64_t micros) {
    // Floor, so a time before 1970 still names its own second.
    std::int64_t seconds = micros / 1000000;
    // Division cuts toward zero: -1500000 gives -1 with remainder -500000, so one more is taken
    // off to reach -2. -2000000 leaves no remainder and stays at -2.
    if (micros % 1000000 < 0) --seconds;
    return static_cast<std::time_t>(seconds);
}

// A report writes its time twice (window and file), and a burst shares its
// second: the text is kept per thread, with its room, while moment and zone
// stay.
const std::string& KeptAttackTime(std::time_t moment) {
    // Must come before LocalZoneReadings below: this call may read the zone again, and the number
    // kept with the text has to be the one that goes with `local`.
    const std::tm& local = LocalTimeOf(moment);
    struct Kept {
        bool valid = false;
        std::time_t moment = 0;
        unsigned reading = 0;
        std::string text;
    };
    // One per thread, so no lock is needed. The reference returned keeps its text until this
    // thread asks for another moment or the zone has been read again.
    thread_local Kept kept;
    const unsigned reading = LocalZoneReadings();
    if (kept.valid && kept.moment == moment && kept.reading == reading) return kept.text;
    // `timezone` is the standard offset in seconds west of UTC.
    long east = -timezone;
    // The sign is printed by itself, so hours and minutes come from the absolute value: -12600
    // gives '-', 03 and 30. Dividing the negative number would print further minus signs.
    long magnitude = std::labs(east);
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d [GMT %c%02ld:%02ld]",
                      kWeekdays[local.tm_wday % 7], kMonths[local.tm_mon % 12], local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900,
                      east >= 0 ? '+' : '-', magnitude / 3600, magnitude % 3600 / 60);
    // snprintf returns the length the whole text would have had, or a negative number on error.
    // The clamp keeps that within the 63 characters the buffer holds before its terminator.
    kept.text.assign(text, static_cast<std::size_t>(std::clamp(length, 0, 63)));
    kept.valid = true;
    kept.moment = moment;
    kept.reading = reading;
    return kept.text;
}

void AppendNumber(std::string& out, std::int32_t value) {
    char digits[16];
    // A 32-bit value takes at most 11 characters with its sign, so the buffer is always enough and
    // the error code needs no look. to_chars writes no terminator, hence the append by range.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Four lines per type, so that the file's records keep their five-line
// shape with the separator: what, when, from whom, and why.
std::vector<std::string> HeldBackTextLines(const HeldBackSummary& summary) {
    std::vector<std::string> lines;
    // Formatted once, since all types in a summary belong to the same second.
    const std::string time = "Time: " + FormatAttackTime(Seconds(summary.secondMicros));
    for (const HeldBackCount& count : summary.counts) {
        // By type alone: the limit does not look at directions.
        lines.push_back("Reports held back: " + std::to_string(count.reports) + " of " +
                        AttackTypeText(count.type, Foreign) + " from " +
                        Plural(count.sources, "source", "sources"));
        lines.push_back(time);
        lines.push_back("From: " + HeldBackSourcesText(count));
        lines.push_back("Limit: " + Plural(summary.limit, "report", "reports") + " a second");
    }
    return lines;
}

}  // namespace

// Names the top sources, then counts the others as the distinct sources less the named ones: 14
// sources with two named end in " and 12 more". With none named the " and " is dropped, and a
// difference of zero or less adds nothing.
std::string HeldBackSourcesText(const HeldBackCount& count) {
    std::string text;
    for (const HeldBackSource& source : count.top) {
        if (!text.empty()) text += ", ";
        text += source.address.Text() + " (" + std::to_string(source.reports) + ")";
    }
    const std::int64_t others = count.sources - static_cast<std::int64_t>(count.top.size());
    if (others > 0) text += (text.empty() ? "" : " and ") + std::to_string(others) + " more";
    return text;
}

// The direction changes the words only for Back Orifice; the held-back summary passes Foreign to
// get its bare name. The switch has no default, so a compiler can warn when a new type lacks a
// case, and a value outside the list falls through to the last line. The results are literals and
// stay valid for the whole run.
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
        case AttackSynScan:
            return "TCP SYN scanning";
        case AttackStealthScan:
            return "TCP stealth scanning";
        case AttackAckScan:
            return "TCP ACK scanning";
        case AttackPortSweep:
            return "TCP port sweep";
        case AttackUdpScan:
            return "UDP port scanning";
        case AttackIpProtocolScan:
            return "IP protocol scanning";
        case AttackSctpScan:
            return "SCTP port scanning";
        case AttackConnectScan:
            return "TCP connect scanning";
    }
    return "Error getting attack type";
}

// For texts with no frame time of their own, such as the record of lost reports.
std::string FormatAttackTime() { return FormatAttackTime(EngineWallTime()); }

std::string FormatAttackTime(std::time_t moment) { return KeptAttackTime(moment); }

std::string HackerAddressText(const AttackEvent& event) {
    return TowardsStation(event) ? event.HackerAddress().Text() : IpAddress().Text();
}

bool TowardsStation(const AttackEvent& event) {
    return event.direction == Outgoing || event.direction == Incoming;
}

std::string_view HostText(const AttackEvent& event) {
    // The cast makes both arms views. A temporary string made from them would be gone before the
    // caller read the result.
    return TowardsStation(event) ? std::string_view(event.hackerName) : "Error finding IP";
}

std::string AttackTimeText(const AttackEvent& event) {
    return FormatAttackTime(Seconds(event.frameTimeMicros));
}

// Copies the kept lines, for a caller that holds them past this thread's next rendering.
AttackLines AttackWindowLines(const AttackEvent& event) { return RenderAttack(event); }

// Rebuilds the lines only when something they are made of differs from this thread's last event.
// Only the whole second counts: frames at 5200000 and 5900000 microseconds both print second 5 and
// can share a rendering. A further event field used in the lines must join both the comparison and
// the copies below, or stale lines would be returned.
const AttackLines& RenderAttack(const AttackEvent& event) {
    // What the lines are made of: a report that agrees in all of it, read in
    // the same zone, has the same lines.
    struct Rendered {
        // Without this flag, a first event that equals the defaults below could pass as already
        // rendered and get five empty lines.
        bool valid = false;
        unsigned reading = 0;
        AttackType type = AttackPortScan;
        Direction direction = Foreign;
        std::time_t second = 0;
        IpAddress hacker;
        std::int32_t sourcePort = 0;
        std::int32_t destinationPort = 0;
        std::string hackerName;
        std::string scanDetail;
        AttackLines lines;
    };
    thread_local Rendered kept;
    const std::time_t second = Seconds(event.frameTimeMicros);
    const std::string& time = KeptAttackTime(second);  // reads the zone again when due
    const unsigned reading = LocalZoneReadings();
    if (kept.valid && kept.reading == reading && kept.second == second &&
        kept.type == event.type && kept.direction == event.direction &&
        kept.sourcePort == event.sourcePort && kept.destinationPort == event.destinationPort &&
        kept.hacker == event.HackerAddress() && kept.hackerName == event.hackerName &&
        kept.scanDetail == event.scanDetail) {
        return kept.lines;
    }
    kept.valid = true;
    kept.reading = reading;
    kept.type = event.type;
    kept.direction = event.direction;
    kept.second = second;
    kept.hacker = event.HackerAddress();
    kept.sourcePort = event.sourcePort;
    kept.destinationPort = event.destinationPort;
    kept.hackerName = event.hackerName;
    kept.scanDetail = event.scanDetail;

    AttackLines& lines = kept.lines;
    // The separator is the same for every report, so it is filled in once per thread. The other
    // lines are assigned anew, which reuses the room their strings already have.
    if (lines[0].empty()) lines[0].assign(kWindowSeparatorLength, '-');
    lines[1].assign("Type of attack: ").append(AttackTypeText(event.type, event.direction));
    // `time` refers to the text kept by KeptAttackTime, so nothing between that call and this line
    // may ask for another moment.
    lines[2].assign("Time: ").append(time);
    lines[3].assign("Hacker IP: ").append(HackerAddressText(event)).append(" (");
    lines[3].append(HostText(event)).push_back(')');
    lines[4].assign("Ports: ");
    if (event.scanDetail.empty()) {
        // A port scan's record is the station's own reset: the attacker's
        // port is its destination.
        const bool scan = event.type == AttackPortScan;
        // A reset from station port 139 to port 1031 prints "1031->139". For other types a frame
        // from 1031 to 139 prints the same without the swap.
        AppendNumber(lines[4], scan ? event.destinationPort : event.sourcePort);
        lines[4].append("->");
        AppendNumber(lines[4], scan ? event.sourcePort : event.destinationPort);
    } else {
        lines[4].append(event.scanDetail);
    }
    return lines;
}

std::string AttackFileRecord(const AttackEvent& event) {
    std::string record;
    AppendAttackFileRecord(record, event);
    return record;
}

void AppendAttackFileRecord(std::string& out, const AttackEvent& event) {
    const AttackLines& lines = RenderAttack(event);
    // Counts two bytes of CR LF for the separator and for each text line, in step with the appends
    // below. A wrong sum would cost another growth, not a wrong record.
    std::size_t bytes = kFileSeparatorLength + 2;
    for (std::size_t i = 1; i < lines.size(); ++i) bytes += lines[i].size() + 2;
    out.reserve(out.size() + bytes);  // one growth at most for the whole record
    // Starts at 1 to leave out the window's separator; the file's shorter one closes the record
    // instead.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        out.append(lines[i]);
        out.append("\r\n", 2);
    }
    out.append(kFileSeparatorLength, '-');
    out.append("\r\n", 2);
}

std::string AttackPhrase(const AttackEvent& event) {
    const AttackLines& lines = RenderAttack(event);
    // "Ports: " is 7 characters long, so the label in RenderAttack and this offset must change
    // together. A scan detail comes through the same cut.
    return std::string(AttackTypeText(event.type, event.direction)) + " from " +
           HackerAddressText(event) + ", ports " + lines[4].substr(7);
}

std::string AttackTrayTip(const AttackEvent& event) {
    return std::string("Attack from ").append(HostText(event));
}

std::vector<std::string> HeldBackWindowLines(const HeldBackSummary& summary) {
    const std::vector<std::string> text = HeldBackTextLines(summary);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 4 == 0) lines.push_back(std::string(kWindowSeparatorLength, '-'));
        lines.push_back(text[i]);
    }
    return lines;
}

std::string HeldBackFileRecord(const HeldBackSummary& summary) {
    const std::vector<std::string> text = HeldBackTextLines(summary);
    std::string record;
    for (std::size_t i = 0; i < text.size(); ++i) {
        record += text[i] + "\r\n";
        if (i % 4 == 3) record += std::string(kFileSeparatorLength, '-') + "\r\n";
    }
    return record;
}

std::string HeldBackTrayTip(const HeldBackSummary& summary) {
    std::int64_t total = 0;
    for (const HeldBackCount& count : summary.counts) total += count.reports;
    return "Reports held back: " + std::to_string(total);
}

std::string ReportsLostText(std::uint64_t count) {
    return "Reports lost: " + std::to_string(count) +
           " (the attacks came faster than their reports could be written)";
}

// The time is that of this call, as a loss count carries none.
std::string ReportsLostFileRecord(std::uint64_t count) {
    return ReportsLostText(count) + "\r\nTime: " + FormatAttackTime() + "\r\n" +
           std::string(kFileSeparatorLength, '-') + "\r\n";
}

}  // namespace vellox
