/*
 * Turns events into JSON lines in two ways that must agree byte for byte. The general way walks a
 * record's fields and opens and closes nested objects as the names ask. The direct way writes an
 * attack from its facts and the output's prepared parts through a raw pointer, into a buffer sized
 * beforehand. A field added, renamed or moved in one way needs the same change in the other.
 */
#include "report/JsonEventLine.h"

#include <charconv>
#include <cstring>

#include "report/AttackSignatures.h"
#include "report/CommunityId.h"
#include "report/JsonText.h"

namespace vellox {
namespace {

void AppendJsonMember(std::string& line, std::string_view key, const EventField& field) {
    AppendJsonString(line, key);
    line += ':';
    if (field.number) {
        // Written without quotes or escaping, so the value must already be a valid JSON number.
        line += field.value;
    } else {
        AppendJsonString(line, field.value);
    }
}

// Raw writing into room made beforehand.
template <std::size_t N>
char* Put(char* out, const char (&text)[N]) {
    // N counts the literal's closing null, which must not reach the line.
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

char* Put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* PutNumber(char* out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    return std::to_chars(out, out + 20, value).ptr;
}

// Plain texts of the tables (names, categories), quoted: no JSON escape
// can be in them, but they go through the escaping all the same.
char* PutString(char* out, std::string_view text) { return WriteJsonString(out, text); }

// The names, numbers, addresses and time of one attack line, with room to
// spare; the texts are added to it.
constexpr std::size_t kAttackLineFixedRoom = 1024;

}  // namespace

std::string JsonEventLine(const EventRecord& record) {
    std::string line;
    line.reserve(1024);  // an alert's line, in one allocation
    AppendJsonEventLine(line, record);
    return line;
}

// Fields "a", "alert.x", "alert.y", "b" give {"a":…,"alert":{"x":…,"y":…},"b":…}. Only a change of
// object name closes one object and opens the next, so fields of one object that stand apart would
// write its key twice.
void AppendJsonEventLine(std::string& line, const EventRecord& record) {
    line += '{';
    std::string_view openObject;  // the name of the nested object being written
    bool first = true;
    bool firstInObject = true;
    for (const EventField& field : record.fields) {
        const std::string_view name = field.name;
        // Only the first dot splits: "a.b.c" becomes key "b.c" in object "a".
        const std::size_t dot = name.find('.');
        const std::string_view object = dot == std::string_view::npos ? "" : name.substr(0, dot);
        const std::string_view key = dot == std::string_view::npos ? name : name.substr(dot + 1);
        if (object != openObject) {
            if (!openObject.empty()) line += '}';
            openObject = object;
            if (!object.empty()) {
                if (!first) line += ',';
                first = false;
                AppendJsonString(line, object);
                line += ":{";
                firstInObject = true;
            }
        }
        // Each level has its own comma flag. Opening an object clears the outer one, so a
        // top-level field after the object still gets its comma.
        bool& firstHere = openObject.empty() ? first : firstInObject;
        if (!firstHere) line += ',';
        firstHere = false;
        AppendJsonMember(line, key, field);
    }
    if (!openObject.empty()) line += '}';
    line += "}\n";
}

void AppendJsonMembers(std::string& line, const EventField* begin, const EventField* end) {
    for (const EventField* field = begin; field != end; ++field) {
        line += ',';
        AppendJsonMember(line, field->name, *field);
    }
}

char* WriteEventNumber(char* out, std::uint64_t number) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Filled from the last digit back, which pads with zeros: 26 gives fourteen zeros, then "1a".
    for (int i = 15; i >= 0; --i, number >>= 4) out[i] = kHex[number & 0xF];
    return out + 16;
}

std::string_view WriteAttackJsonLine(std::string& buffer, const AttackEvent& event,
                                     const AttackLineParts& parts, std::uint64_t eventNumber,
                                     std::int64_t nowMicros) {
    const AttackFacts facts = AttackFactsOf(event);
    const FlowTuple& flow = facts.flow;
    const FlowIds ids = FlowIdsOf(flow);
    // Nothing below checks for space, so this sum must cover the whole line. A text added to the
    // line needs its bound here too; a 10-byte name counts 62, as each byte may grow to a
    // six-character escape.
    std::size_t room = kAttackLineFixedRoom + parts.interface.size() + parts.host.size() +
                       parts.tail.size();
    for (std::string_view text :
         {facts.proto, facts.direction, facts.signature, facts.category, facts.hackerName}) {
        room += JsonStringBound(text.size());
    }
    // Comes before data() is taken, since growing may move the buffer.
    if (buffer.size() < room) buffer.resize(room);
    char* const start = buffer.data();
    char* out = start;
    // The fields in the order of AttackEventRecord and EventOutputs.
    out = Put(out, "{\"timestamp\":\"");
    out = WriteEventTime(out, event.frameTimeMicros != 0 ? event.frameTimeMicros : nowMicros);
    out = Put(out, "\"");
    // Brings its own leading comma, so an empty part still leaves valid JSON.
    out = Put(out, parts.interface);
    out = Put(out, ",\"flow_id\":");
    out = PutNumber(out, ids.flowId);
    out = Put(out, ",\"event_type\":\"alert\",\"src_ip\":\"");
    out = flow.source.WriteText(out);
    out = Put(out, "\",\"src_port\":");
    out = PutNumber(out, flow.sourcePort);
    out = Put(out, ",\"dest_ip\":\"");
    out = flow.destination.WriteText(out);
    out = Put(out, "\",\"dest_port\":");
    out = PutNumber(out, flow.destinationPort);
    out = Put(out, ",\"proto\":");
    out = PutString(out, facts.proto);
    out = Put(out, ",\"community_id\":\"");
    out = Put(out, ids.CommunityId());
    out = Put(out, "\",\"direction\":");
    out = PutString(out, facts.direction);
    out = Put(out, ",\"alert\":{\"action\":\"allowed\",\"gid\":");
    out = PutNumber(out, kSignatureGid);
    out = Put(out, ",\"signature_id\":");
    out = PutNumber(out, facts.signatureId);
    out = Put(out, ",\"rev\":");
    out = PutNumber(out, kSignatureRev);
    out = Put(out, ",\"signature\":");
    out = PutString(out, facts.signature);
    out = Put(out, ",\"category\":");
    out = PutString(out, facts.category);
    out = Put(out, ",\"severity\":");
    out = PutNumber(out, static_cast<std::uint64_t>(facts.severity));
    out = Put(out, "},\"host\":");
    out = Put(out, parts.host);
    out = Put(out, ",\"hacker_ip\":\"");
    out = facts.hacker.WriteText(out);
    out = Put(out, "\",\"hacker_name\":");
    out = WriteJsonString(out, facts.hackerName);
    if (parts.frameNumbers && event.frameNumber != 0) {
        out = Put(out, ",\"pcap_cnt\":");
        out = PutNumber(out, event.frameNumber);
    }
    // Ends inside the open "event_id" string, so the digits must follow directly and the last
    // literal closes the quote.
    out = Put(out, parts.tail);
    out = WriteEventNumber(out, eventNumber);
    out = Put(out, "\"}\n");
    // The view points into the buffer and holds until its next use; bytes past the view may be
    // left from a longer line.
    return {start, static_cast<std::size_t>(out - start)};
}

}  // namespace vellox
