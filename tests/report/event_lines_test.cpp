// The machine-readable form of events: JSON strings for any bytes, times
// with the zone's real offset, the alert-format fields of an attack, a
// held-back summary and a guard answer, the Community ID against its
// published vectors, and the syslog and journal renderings of the fields.
#include <gtest/gtest.h>

#include "fakes/zone_guard.h"
#include "platform/SystemLog.h"
#include "report/AttackSignatures.h"
#include "report/CommunityId.h"
#include "report/EventFields.h"
#include "report/EventOutputs.h"
#include "report/JsonEventLine.h"
#include "report/JsonText.h"

namespace vellox {
namespace {

using Zone = testing::ZoneGuard;  // FormatEventTime refreshes the zone itself

// AppendJsonString adds to the string it is given, quotes included, so the helper starts from an
// empty one and returns a single complete JSON value.
std::string Json(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(JsonText, EveryByteSequenceBecomesAValidString) {
    const struct {
        // A std::string and not a C string, because the fourth input holds a zero byte in its
        // middle. Its explicit length of 5 counts n, u, l, the zero byte and x; a plain literal
        // would end at "nul".
        std::string in;
        std::string out;
    } cases[] = {
        {"plain host", "\"plain host\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Invalid: a stray byte, a cut sequence, an overlong '/', a
        // surrogate, a value past U+10FFFF. Each bad byte is one U+FFFD.
        {"\xff", "\"\xef\xbf\xbd\""},
        {"\xe2\x82x", "\"\xef\xbf\xbd\xef\xbf\xbdx\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"end\xe2", "\"end\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Json(c.in), c.out) << c.in;
    // The plain-text form follows other rules than the JSON one: the line feed becomes a question
    // mark, the bad byte is still one U+FFFD, and the quote stays as it is with no backslash.
    EXPECT_EQ(SanitizeUtf8("a\nb\xff\"c"), "a?b\xef\xbf\xbd\"c");
}

// Each zone lives in a block of its own, so one guard is destroyed before the next is made and two
// zones never overlap. The same two instants are then read on different clocks.
TEST(EventTime, TheRealOffsetWithoutAColon) {
    // 2026-07-05 11:03:35.000042 UTC and 2026-12-18 19:20:01.5 UTC.
    const std::int64_t summer = 1783249415LL * 1000000 + 42;
    const std::int64_t winter = 1797621601LL * 1000000 + 500000;
    {
        Zone zone("UTC0");
        EXPECT_EQ(FormatEventTime(summer), "2026-07-05T11:03:35.000042+0000");
        // Later in the same second, and the second after.
        EXPECT_EQ(FormatEventTime(summer + 999957), "2026-07-05T11:03:35.999999+0000");
        // The summer time already carries 42 microseconds. Adding 999957 gives 999999, still
        // second 35; adding 999958 gives exactly 1000000, which has to carry into second 36 and
        // leave six zeros.
        EXPECT_EQ(FormatEventTime(summer + 999958), "2026-07-05T11:03:36.000000+0000");
    }
    {
        // Daylight saving counts here, unlike the five-line record's offset.
        Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        // POSIX zone strings count westward, so CET-1 is one hour ahead of UTC, and CEST, with no
        // offset of its own, is one hour more. In July 11:03:35 UTC becomes 13:03:35 with +0200;
        // in December 19:20:01 becomes 20:20:01 with +0100.
        EXPECT_EQ(FormatEventTime(summer), "2026-07-05T13:03:35.000042+0200");
        EXPECT_EQ(FormatEventTime(winter), "2026-12-18T20:20:01.500000+0100");
    }
    {
        // The positive 3:30 means behind UTC, so 19:20:01 less three and a half hours is 15:50:01.
        // The angle brackets let the zone's name contain a sign and digits. This case covers a
        // negative offset whose minutes are not zero.
        Zone zone("<-0330>3:30");
        EXPECT_EQ(FormatEventTime(winter), "2026-12-18T15:50:01.500000-0330");
    }
}

// The base event for most attack tests, which change only the fields they are about. A new value
// here also changes the full lines and the address fragments that those tests compare.
AttackEvent PortScan() {
    // The station's reset from port 139 to the scanner 10.0.0.7:1031.
    AttackEvent event;
    event.type = AttackPortScan;
    event.direction = Outgoing;
    event.protocol = ProtoTcp;
    event.sourceAddress = *IpAddress::Parse("10.0.0.1");
    event.destinationAddress = *IpAddress::Parse("10.0.0.7");
    event.sourcePort = 139;
    event.destinationPort = 1031;
    event.hackerName = "scanner.example.net";
    event.frameTimeMicros = 1783249415LL * 1000000;
    return event;
}

// The station's reset went to the scanner, but the scanner is the source.
TEST(EventLines, AttackAsOneJsonLine) {
    Zone zone("UTC0");
    // The last argument is the report's clock, used only when the event has no frame time. This
    // event has one, so the zero must not show up in the timestamp.
    const EventRecord record = AttackEventRecord(PortScan(), "ws-17", 0);
    // The one line a system log shows, the attacker first there too.
    EXPECT_EQ(record.message,
              "TCP port scanning from 10.0.0.7 (scanner.example.net), TCP 10.0.0.7:1031 -> "
              "10.0.0.1:139");
    // The whole line is compared, which pins the order of the fields, the numbers without quotes
    // (ports, flow_id, severity), the nested alert object and the closing line feed.
    EXPECT_EQ(
        JsonEventLine(record),
        "{\"timestamp\":\"2026-07-05T11:03:35.000000+0000\",\"flow_id\":1876744038871996,"
        "\"event_type\":\"alert\",\"src_ip\":\"10.0.0.7\",\"src_port\":1031,"
        "\"dest_ip\":\"10.0.0.1\",\"dest_port\":139,\"proto\":\"TCP\","
        "\"community_id\":\"1:1VxwuK53hYpx15cO/3PxYWachT4=\",\"direction\":\"outgoing\","
        "\"alert\":{\"action\":\"allowed\",\"gid\":1,\"signature_id\":9100006,\"rev\":1,"
        "\"signature\":\"TCP port scanning\",\"category\":\"Detection of a Network Scan\","
        "\"severity\":2},\"host\":\"ws-17\",\"hacker_ip\":\"10.0.0.7\","
        "\"hacker_name\":\"scanner.example.net\"}\n");
}

// Whichever way the frame went, the attacker's end is the source, and the
// signature number, category and severity follow the kind of attack. No
// frame time: the report's clock.
TEST(EventLines, TheAttackerIsTheSourceForEveryKind) {
    Zone zone("UTC0");
    struct Case {
        AttackType type;
        Direction direction;
        bool infected;
        const char* fragment;
    };
    // The frame in every case: 10.0.0.1:139 -> 10.0.0.7:1031.
    const Case cases[] = {
        {AttackBackOrifice, Incoming, false,
         "\"src_ip\":\"10.0.0.1\",\"src_port\":139,\"dest_ip\":\"10.0.0.7\",\"dest_port\":1031,"
         "\"proto\":\"UDP\""},
        {AttackBackOrifice, Outgoing, true,
         "\"src_ip\":\"10.0.0.7\",\"src_port\":1031,\"dest_ip\":\"10.0.0.1\",\"dest_port\":139,"
         "\"proto\":\"UDP\""},
        {AttackNetBus1x, Outgoing, true, "\"src_ip\":\"10.0.0.7\",\"src_port\":1031,"},
        {AttackNetBus2Pro, Incoming, false, "\"src_ip\":\"10.0.0.1\",\"src_port\":139,"},
        {AttackBackOrifice, Foreign, false, "\"src_ip\":\"10.0.0.1\",\"src_port\":139,"},
    };
    // The signature depends on the direction as well as the type: Back Orifice is expected as
    // 9100004 when incoming, 9100003 when outgoing and 9100005 when foreign.
    const char* expectedAlert[] = {
        "\"signature_id\":9100004,\"rev\":1,\"signature\":\"Back Orifice scanning\","
        "\"category\":\"Detection of a Network Scan\",\"severity\":2}",
        "\"signature_id\":9100003,\"rev\":1,\"signature\":\"Attention! Back Orifice intrusion\","
        "\"category\":\"A Network Trojan was detected\",\"severity\":1}",
        "\"signature_id\":9100001,", "\"signature_id\":9100002,", "\"signature_id\":9100005,"};
    const char* expectedHacker[] = {"10.0.0.1", "10.0.0.7", "10.0.0.7", "10.0.0.1", "0.0.0.0"};
    // The three tables are read by the same index, and only the size of cases bounds the loop. A
    // row added there needs its partner in expectedAlert and expectedHacker.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        AttackEvent event = PortScan();
        event.type = cases[i].type;
        event.direction = cases[i].direction;
        event.infected = cases[i].infected;
        event.protocol = cases[i].type == AttackBackOrifice ? ProtoUdp : ProtoTcp;
        // Zero stands for no frame time, so the timestamp has to come from the clock passed below,
        // 1797621601 seconds, which is 19:20:01 in this zone.
        event.frameTimeMicros = 0;
        const std::string line =
            JsonEventLine(AttackEventRecord(event, "ws", 1797621601LL * 1000000));
        EXPECT_NE(line.find(cases[i].fragment), std::string::npos) << i << " " << line;
        EXPECT_NE(line.find(expectedAlert[i]), std::string::npos) << i << " " << line;
        EXPECT_NE(line.find(std::string("\"hacker_ip\":\"") + expectedHacker[i] + "\""),
                  std::string::npos)
            << i << " " << line;
        EXPECT_NE(line.find("\"timestamp\":\"2026-12-18T19:20:01.000000+0000\""),
                  std::string::npos);
    }
    // The event still carries the name scanner.example.net. For a foreign frame that name must
    // give way to the fixed text, together with the address.
    AttackEvent foreign = PortScan();
    foreign.direction = Foreign;
    EXPECT_NE(JsonEventLine(AttackEventRecord(foreign, "ws", 1))
                  .find("\"hacker_ip\":\"0.0.0.0\",\"hacker_name\":\"Error finding IP\""),
              std::string::npos);
}

// An output writes an attack's line straight from the event: byte for byte
// the line of its record with the output's fields (in_iface after the
// time; pcap_cnt, pcap_filename, sensor, version and id at the end), for
// every kind, direction and address family, and for hostile names.
TEST(EventLines, AnAttacksLineIsItsRecordsLine) {
    // Two routes to the same bytes are compared: WriteAttackJsonLine, which works from the event
    // and prepared pieces of text, and JsonEventLine on a record to which the output's fields are
    // added by hand. A field changed on one route must change on the other.
    Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Output {
        // An empty interface or captureFile means that the output has none, and its fields are
        // then left out of the line, not written as empty strings.
        std::string interface, captureFile, sensor;
    };
    const Output outputs[] = {{"", "", "ws"},
                              {"eth0", "", "sensor \"7\""},
                              {"", "/tmp/run \\ \"x\"\n.pcap", "ws"}};
    // The type's number modulo four picks the name, so with twelve types each name serves three of
    // them. The last one is 301 bytes long and ends in a tab, so an escape is still due after a
    // long plain run.
    const std::string names[] = {"", "scanner.example.net", "evil \"x\" \\ \n\x01\x7f caf\xc3\xa9 \xff\xe2\x82",
                                 std::string(300, 'n') + "\t"};
    std::vector<AttackEvent> events;
    for (std::int32_t type = AttackNetBus1x; type <= kLastAttackType; ++type) {
        for (Direction direction : {Incoming, Outgoing, Foreign}) {
            AttackEvent event = PortScan();
            event.type = static_cast<AttackType>(type);
            event.direction = direction;
            event.infected = type % 2 == 0;
            event.frameNumber = static_cast<std::uint64_t>(type) * 7;  // 0 for the first: none
            event.hackerName = names[static_cast<std::size_t>(type) % std::size(names)];
            events.push_back(event);
        }
    }
    // IPv6 with a long address text and the largest port number. The later change to v6 does not
    // touch this event, since push_back stores a copy.
    AttackEvent v6 = PortScan();
    v6.sourceAddress = *IpAddress::Parse("2001:db8::1");
    v6.destinationAddress = *IpAddress::Parse("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe");
    v6.sourcePort = 65535;
    events.push_back(v6);
    v6.destinationAddress = *IpAddress::Parse("10.0.0.7");  // mixed families: no Community ID
    events.push_back(v6);
    // Without a frame time both routes must fall back on the same clock, given as now. Its 7 extra
    // microseconds show whether the fraction is kept: 20:20:01.000007+0100 in this zone.
    AttackEvent clockTime = PortScan();
    clockTime.frameTimeMicros = 0;
    events.push_back(clockTime);

    const std::int64_t now = 1797621601LL * 1000000 + 7;
    const std::string prefix = "0123456789abcdef";
    std::string buffer;  // kept over the cases, as an output keeps it
    for (const Output& output : outputs) {
        // The pieces are finished JSON text, escaped once for each output and not again for each
        // event. The interface piece brings its own comma and key, while the host piece is only
        // the quoted value.
        AttackLineParts parts;
        if (!output.interface.empty()) {
            parts.interface = ",\"in_iface\":";
            AppendJsonString(parts.interface, output.interface);
        }
        AppendJsonString(parts.host, "ws-17");
        // Frame numbers go with a capture file only. The writer puts pcap_cnt in front of the
        // tail, so pcap_filename has to be the first field of the tail to match the record's
        // order.
        parts.frameNumbers = !output.captureFile.empty();
        if (!output.captureFile.empty()) {
            parts.tail = ",\"pcap_filename\":";
            AppendJsonString(parts.tail, output.captureFile);
        }
        parts.tail += ",\"sensor\":";
        AppendJsonString(parts.tail, output.sensor);
        // The tail stops inside the event_id string, after the prefix and with no closing quote.
        // The writer adds the sixteen digits, the quote, the closing brace and the line feed.
        parts.tail += ",\"vellox_version\":\"1.8 build 0702\",\"event_id\":\"" + prefix;
        // Close to the top of the range on purpose. The first event gets ...fff1, the fifteenth
        // all f digits, and the sixteenth wraps to 0, which is defined for unsigned numbers. Both
        // full and zero-padded numbers are thus compared.
        std::uint64_t number = 0xfffffffffffffff0ull;
        for (const AttackEvent& event : events) {
            ++number;
            EventRecord record = AttackEventRecord(event, "ws-17", now);
            if (!output.interface.empty()) {
                // The timestamp is the first field, so one past the beginning puts in_iface right
                // after it, where the writer places the interface piece.
                record.fields.insert(record.fields.begin() + 1, {"in_iface", output.interface});
            }
            if (parts.frameNumbers && event.frameNumber != 0) {
                // The true marks the value as a number, written without quotes as in
                // "pcap_cnt":42. An event whose frame number is 0 gets no such field, even when
                // the output has a capture file.
                record.fields.push_back({"pcap_cnt", std::to_string(event.frameNumber), true});
            }
            if (!output.captureFile.empty()) record.fields.push_back({"pcap_filename", output.captureFile});
            record.fields.push_back({"sensor", output.sensor});
            record.fields.push_back({"vellox_version", "1.8 build 0702"});
            // Exactly sixteen digits with no room for a terminating zero, which is why the string
            // below is built with an explicit length.
            char id[16];
            WriteEventNumber(id, number);
            record.fields.push_back({"event_id", prefix + std::string(id, 16)});
            EXPECT_EQ(WriteAttackJsonLine(buffer, event, parts, number, now), JsonEventLine(record))
                << event.type << " " << event.direction << " " << output.interface;
        }
    }
}

// The attacker's texts as the line has them, worked out by hand: quote,
// backslash and control characters escaped, valid UTF-8 kept, each invalid
// byte one U+FFFD; a frame between two others names nobody.
TEST(EventLines, AnAttacksLineWithHostileTexts) {
    Zone zone("UTC0");
    AttackEvent event = PortScan();
    event.type = AttackNetBus2Pro;
    event.direction = Incoming;
    event.sourceAddress = *IpAddress::Parse("2001:db8::7");
    event.destinationAddress = *IpAddress::Parse("2001:db8::1");
    event.sourcePort = 4444;
    event.destinationPort = 20034;
    event.frameNumber = 42;
    event.frameTimeMicros = 1783249415LL * 1000000 + 123456;
    // The last bytes mix good and bad UTF-8: c3 a9 is a valid character and stays, the surrogate
    // ed a0 80 counts as three bad bytes and ff as a fourth, so four U+FFFD stand before the
    // slash.
    event.hackerName = "a\"b\\c\r\n\t\x1b\x7f\xc3\xa9\xed\xa0\x80\xff/";
    AttackLineParts parts;
    parts.interface = ",\"in_iface\":\"eth0\"";
    parts.host = "\"ws\"";
    parts.frameNumbers = true;
    parts.tail = ",\"sensor\":\"ws\",\"event_id\":\"p";
    std::string buffer;
    // The line is copied into a string of its own, since the buffer is used again further down.
    // The number 0x2a must come out as 000000000000002a behind the prefix p, and the clock of 0
    // goes unused.
    const std::string line(WriteAttackJsonLine(buffer, event, parts, 0x2a, 0));
    // The flow's numbers as the published vectors pin them.
    const FlowTuple flow{event.sourceAddress, event.destinationAddress, 6, 4444, 20034};
    EXPECT_EQ(line,
              "{\"timestamp\":\"2026-07-05T11:03:35.123456+0000\",\"in_iface\":\"eth0\","
              "\"flow_id\":" + std::to_string(FlowIdOf(flow)) +
              ",\"event_type\":\"alert\",\"src_ip\":\"2001:db8::7\",\"src_port\":4444,"
              "\"dest_ip\":\"2001:db8::1\",\"dest_port\":20034,\"proto\":\"TCP\","
              "\"community_id\":\"" + CommunityIdV1(flow) +
              "\",\"direction\":\"incoming\",\"alert\":{\"action\":\"allowed\",\"gid\":1,"
              "\"signature_id\":9100002,\"rev\":1,"
              "\"signature\":\"Attention! NetBus 2.0 Pro intrusion\","
              "\"category\":\"A Network Trojan was detected\",\"severity\":2},\"host\":\"ws\","
              "\"hacker_ip\":\"2001:db8::7\",\"hacker_name\":\"a\\\"b\\\\c\\r\\n\\t\\u001b"
              "\\u007f\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd/\",\"pcap_cnt\":42,"
              "\"sensor\":\"ws\",\"event_id\":\"p000000000000002a\"}\n");
    // Only the direction changes, yet the hostile name must vanish from the line along with the
    // attacker's address.
    event.direction = Foreign;
    EXPECT_NE(std::string(WriteAttackJsonLine(buffer, event, parts, 1, 0))
                  .find(",\"hacker_ip\":\"0.0.0.0\",\"hacker_name\":\"Error finding IP\","),
              std::string::npos);
}

// Each kind of scan record has a number of its own, and all of them are
// scans, not trojans.
TEST(EventLines, ScanRecordsHaveSignaturesOfTheirOwn) {
    Zone zone("UTC0");
    const struct {
        AttackType type;
        const char* fragment;
    } cases[] = {
        {AttackSynScan, "\"signature_id\":9100007,"},
        {AttackStealthScan, "\"signature_id\":9100008,"},
        {AttackAckScan, "\"signature_id\":9100009,"},
        {AttackPortSweep, "\"signature_id\":9100010,"},
        {AttackUdpScan, "\"signature_id\":9100011,"},
        {AttackIpProtocolScan, "\"signature_id\":9100012,"},
        {AttackSctpScan, "\"signature_id\":9100013,"},
        {AttackConnectScan, "\"signature_id\":9100014,"},
    };
    for (const auto& c : cases) {
        AttackEvent event = PortScan();
        event.type = c.type;
        event.direction = Incoming;
        const std::string line = JsonEventLine(AttackEventRecord(event, "ws", 1));
        EXPECT_NE(line.find(c.fragment), std::string::npos) << line;
        EXPECT_NE(line.find("\"category\":\"Detection of a Network Scan\""), std::string::npos)
            << line;
    }
}

// No attack type falls back on the unknown type's number.
TEST(EventLines, EveryAttackTypeHasASignatureOfItsOwn) {
    // The loop runs over plain integers, so it relies on the types being numbered without gaps
    // from AttackNetBus1x to kLastAttackType. A type added in that range is covered at once and
    // fails here until it has a signature for all three directions.
    for (std::int32_t type = AttackNetBus1x; type <= kLastAttackType; ++type) {
        for (Direction direction : {Incoming, Outgoing, Foreign}) {
            EXPECT_NE(SignatureOf(static_cast<AttackType>(type), direction).id, 9100000u)
                << type << " " << direction;
        }
    }
}

// Every output names a type's protocol alike: the report's event and its
// type's held-back summary.
TEST(EventLines, ProtoFollowsTheType) {
    Zone zone("UTC0");
    const struct {
        AttackType type;
        const char* proto;
    } cases[] = {
        {AttackNetBus1x, "TCP"},      {AttackNetBus2Pro, "TCP"},  {AttackBackOrifice, "UDP"},
        {AttackPortScan, "TCP"},      {AttackSynScan, "TCP"},     {AttackStealthScan, "TCP"},
        {AttackAckScan, "TCP"},       {AttackPortSweep, "TCP"},   {AttackUdpScan, "UDP"},
        {AttackIpProtocolScan, "IP"}, {AttackSctpScan, "SCTP"},   {AttackConnectScan, "TCP"},
    };
    // The types count from 0, so the last one plus one is their number. The check stops the test
    // at once when a new type has no row in the table.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kLastAttackType) + 1)
        << "a type without its row here";
    for (const auto& c : cases) {
        const std::string field = std::string("\"proto\":\"") + c.proto + "\"";
        // The event keeps the TCP protocol of the base event in every row, so the expected UDP, IP
        // and SCTP can only come from the type.
        AttackEvent event = PortScan();
        event.type = c.type;
        event.direction = Incoming;
        const std::string line = JsonEventLine(AttackEventRecord(event, "ws", 1));
        EXPECT_NE(line.find(field), std::string::npos) << c.type << " " << line;
        HeldBackSummary summary;
        summary.secondMicros = 1;
        summary.limit = 10;
        // In order: the type, the reports held back, the number of different sources, and the top
        // sources, each with its own count.
        summary.counts = {{c.type, 11, 1, {{*IpAddress::Parse("10.0.0.9"), 11}}}};
        const std::string held = JsonEventLine(HeldBackEventRecords(summary, "ws").at(0));
        EXPECT_NE(held.find(field), std::string::npos) << c.type << " " << held;
    }
}

// The published vectors of the Community ID (TCP and UDP, both directions,
// IPv4 and IPv6) and the seed.
TEST(CommunityId, PublishedVectors) {
    struct Case {
        const char* source;
        const char* destination;
        std::uint8_t protocol;
        std::uint16_t sourcePort, destinationPort;
        std::uint16_t seed;
        const char* id;
    };
    // Most rows come in pairs with the two ends swapped and the same id, because the id belongs to
    // the conversation and not to one direction. The protocol is the IP protocol number: 6 for
    // TCP, 17 for UDP, 132 for SCTP.
    const Case cases[] = {
        {"128.232.110.120", "66.35.250.204", 6, 34855, 80, 0, "1:LQU9qZlK+B5F3KDmev6m5PMibrg="},
        {"66.35.250.204", "128.232.110.120", 6, 80, 34855, 0, "1:LQU9qZlK+B5F3KDmev6m5PMibrg="},
        {"192.168.1.52", "8.8.8.8", 17, 54585, 53, 0, "1:d/FP5EW3wiY1vCndhwleRRKHowQ="},
        {"8.8.8.8", "192.168.1.52", 17, 53, 54585, 0, "1:d/FP5EW3wiY1vCndhwleRRKHowQ="},
        {"192.168.1.42", "8.8.8.8", 17, 4242, 53, 0, "1:vTdrngJjlP5eZ9mw9JtnKyn99KM="},
        {"2001:470:e5bf:dead:4957:2174:e82c:4887", "2607:f8b0:400c:c03::1a", 6, 63943, 25, 0,
         "1:/qFaeAR+gFe1KYjMzVDsMv+wgU4="},
        {"2607:f8b0:400c:c03::1a", "2001:470:e5bf:dead:4957:2174:e82c:4887", 6, 25, 63943, 0,
         "1:/qFaeAR+gFe1KYjMzVDsMv+wgU4="},
        {"192.168.170.8", "192.168.170.56", 132, 7, 7, 0, "1:MP2EtRCAUIZvTw6MxJHLV7N7JDs="},
    };
    for (const Case& c : cases) {
        FlowTuple flow{*IpAddress::Parse(c.source), *IpAddress::Parse(c.destination), c.protocol,
                       c.sourcePort, c.destinationPort};
        EXPECT_EQ(CommunityIdV1(flow, c.seed), c.id) << c.source << " " << c.destination;
    }
    // Both directions are one flow; another port is another.
    FlowTuple there{*IpAddress::Parse("10.0.0.7"), *IpAddress::Parse("10.0.0.1"), 6, 1031, 139};
    FlowTuple back{there.destination, there.source, 6, 139, 1031};
    EXPECT_EQ(FlowIdOf(there), FlowIdOf(back));
    // Only one tuple changes, after the equality check, so back still describes port 139 and the
    // two flows now differ in a single number.
    there.destinationPort = 140;
    EXPECT_NE(FlowIdOf(there), FlowIdOf(back));
    // Below 2^51 the number is held exactly by JSON readers that keep numbers as doubles, whose
    // exact integers reach to 2^53.
    EXPECT_LT(FlowIdOf(there), 1ull << 51);
    // Mixed families have no id.
    there.destination = *IpAddress::Parse("::1");
    EXPECT_EQ(CommunityIdV1(there), "");
}

// A held-back summary is an alert of its own for each type, counting the
// reports and naming the top sources.
TEST(EventLines, HeldBackSummaryIsAnAlertPerType) {
    Zone zone("UTC0");
    HeldBackSummary summary;
    summary.secondMicros = 1783249415LL * 1000000;
    summary.limit = 10;
    // The second entry has more sources than it names: four in total, two listed. The listed
    // counts, 4 and 1, also add up to less than its 7 reports.
    summary.counts = {{AttackPortScan, 990, 1, {{*IpAddress::Parse("10.0.0.9"), 990}}},
                      {AttackBackOrifice, 7, 4,
                       {{*IpAddress::Parse("10.0.0.5"), 4}, {*IpAddress::Parse("10.0.0.6"), 1}}}};
    const std::vector<EventRecord> records = HeldBackEventRecords(summary, "ws");
    // An assertion and not an expectation, because the lines below index both records.
    ASSERT_EQ(records.size(), 2u);
    // A summary covers many frames, so the line has no ports, flow_id or community_id. Its src_ip
    // is the top source, and its signature number is 100 above that of a single port scan: 9100106
    // against 9100006.
    EXPECT_EQ(JsonEventLine(records[0]),
              "{\"timestamp\":\"2026-07-05T11:03:35.000000+0000\",\"event_type\":\"alert\","
              "\"src_ip\":\"10.0.0.9\",\"proto\":\"TCP\",\"alert\":{\"action\":\"allowed\","
              "\"gid\":1,\"signature_id\":9100106,\"rev\":1,\"signature\":\"Reports held back: "
              "TCP port scanning\",\"category\":\"Detection of a Network Scan\",\"severity\":3},"
              "\"held_back\":{\"reports\":990,\"sources\":1,\"top\":\"10.0.0.9 (990)\","
              "\"more_sources\":0,\"limit\":10},\"host\":\"ws\"}\n");
    EXPECT_EQ(records[0].message, "Reports held back: 990 of TCP port scanning from 10.0.0.9 (990)");
    const std::string bo = JsonEventLine(records[1]);
    EXPECT_NE(bo.find("\"proto\":\"UDP\""), std::string::npos) << bo;
    // Again 100 above a single report's number, here 9100003, the one for an outgoing Back Orifice
    // frame.
    EXPECT_NE(bo.find("\"signature_id\":9100103,"), std::string::npos) << bo;
    // Four sources less the two named leave 2, given both in the text and as a number of its own.
    EXPECT_NE(bo.find("\"top\":\"10.0.0.5 (4), 10.0.0.6 (1) and 2 more\",\"more_sources\":2"),
              std::string::npos)
        << bo;
}

// A guard answer is an event of type autostart, not an alert: it has no addresses or signature,
// and its three texts sit in a nested object. Each text and the host name must be escaped on their
// own, as the quotes and backslashes in them show.
TEST(EventLines, GuardAnswerWithHostileTexts) {
    Zone zone("UTC0");
    GuardEvent guard;
    guard.place = "HKEY_CURRENT_USER\\.config\\autostart;Exec";
    guard.question = "New value \"evil\"\n\x01\xff";
    guard.answer = "No";
    guard.timeMicros = 1797621601LL * 1000000;
    EXPECT_EQ(JsonEventLine(GuardEventRecord(guard, "ws \"q\"")),
              "{\"timestamp\":\"2026-12-18T19:20:01.000000+0000\",\"event_type\":\"autostart\","
              "\"host\":\"ws \\\"q\\\"\",\"autostart\":{\"place\":\"HKEY_CURRENT_USER\\\\.config"
              "\\\\autostart;Exec\",\"question\":\"New value \\\"evil\\\"\\n\\u0001\xef\xbf\xbd\","
              "\"answer\":\"No\"}}\n");
}

// The same entry goes out in two forms with different escaping, so the signature contains a quote,
// a backslash and both square brackets.
TEST(SystemLogForms, StructuredDataAndJournalFields) {
    SystemLogEntry entry;
    entry.fields = {{"src_ip", "10.0.0.7"}, {"alert.signature", "a \"b\" \\ [c]"}};
    entry.message = "TCP port scanning from 10.0.0.7";
    // Inside a structured data value the syslog format requires a backslash before a quote, a
    // backslash and a closing bracket. The opening bracket is not special and stays bare.
    EXPECT_EQ(StructuredData(entry),
              "[vellox@32473 src_ip=\"10.0.0.7\" alert.signature=\"a \\\"b\\\" \\\\ [c\\]\"]");
    // Journal fields need no escaping, so the value stays raw and only the name changes:
    // alert.signature becomes ALERT_SIGNATURE, in capitals and with an underscore for the dot.
    // With no facility given, the field shows 4.
    const std::vector<std::string> fields = JournalFields(entry, "vellox-monitor");
    const std::vector<std::string> expected = {
        std::string("MESSAGE_ID=") + kEventMessageId,
        "SRC_IP=10.0.0.7",
        "ALERT_SIGNATURE=a \"b\" \\ [c]",
        "MESSAGE=TCP port scanning from 10.0.0.7",
        "PRIORITY=4",
        "SYSLOG_FACILITY=4",
        "SYSLOG_IDENTIFIER=vellox-monitor",
    };
    // The order counts too: the check of another facility below picks its field by position 5.
    EXPECT_EQ(fields, expected);
    // Another facility by its name; an unknown name has none.
    EXPECT_EQ(JournalFields(entry, "v", *SyslogFacilityNamed("local3"))[5], "SYSLOG_FACILITY=19");
    // The lookup returns the code already shifted left by three bits, as the syslog constants have
    // it, so daemon is 24. The journal field shows the unshifted number, 19 for local3.
    EXPECT_EQ(SyslogFacilityNamed("daemon"), 3 << 3);
    // The kernel's facility has the code 0, so a refusal has to be an empty optional; a plain 0
    // could not be told from it.
    EXPECT_EQ(SyslogFacilityNamed("kern"), std::nullopt);
}

}  // namespace
}  // namespace vellox
