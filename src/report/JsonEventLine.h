#pragma once
// One event as one line of JSON (the object and its line feed).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/AttackEvent.h"
#include "report/EventFields.h"

namespace vellox {

// Fields named "a.b" go into the object "a"; fields of one object are kept
// next to each other by the record's order.
std::string JsonEventLine(const EventRecord& record);
// The same line added to the end of `line`.
void AppendJsonEventLine(std::string& line, const EventRecord& record);
// Top-level fields (no "a.b" names) as members of an object already open:
// a comma before each.
void AppendJsonMembers(std::string& line, const EventField* begin, const EventField* end);

// What an output's attack lines share, ready as JSON, made once when the
// output is set up: the line of an attack is then written straight from the
// event, byte for byte the line of its AttackEventRecord with the output's
// fields (see EventOutputs).
struct AttackLineParts {
    std::string interface;      // `,"in_iface":"eth0"` after the time, or nothing
    std::string host;           // the "host" value, a JSON string
    bool frameNumbers = false;  // "pcap_cnt": a capture file is replayed
    // The fields after those of the attack, up to the event id's number:
    // `,"pcap_filename":…,"sensor":…,"vellox_version":…,"event_id":"` and
    // the id's prefix.
    std::string tail;
};

// The line of `event`, the `eventNumber`th event of its output, written into
// `buffer` (grown when too small, never shrunk: a kept buffer allocates once)
// and returned. `nowMicros` is the time of an event without a frame time.
std::string_view WriteAttackJsonLine(std::string& buffer, const AttackEvent& event,
                                     const AttackLineParts& parts, std::uint64_t eventNumber,
                                     std::int64_t nowMicros);

// The 16 hex digits of an event id's number at `out`; returns the end.
char* WriteEventNumber(char* out, std::uint64_t number);

}  // namespace vellox
