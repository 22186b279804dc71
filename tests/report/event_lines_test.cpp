// The machine-readable form of events: JSON strings for any bytes, RFC 3339
// times with the zone's real offset, the EVE-style fields of an attack and a
// guard answer, and the syslog and journal renderings of the same fields.
#include <gtest/gtest.h>

#include "fakes/zone_guard.h"
#include "platform/SystemLog.h"
#include "report/EventFields.h"
#include "report/EventOutputs.h"
#include "report/JsonEventLine.h"
#include "report/JsonText.h"

namespace vellox {
namespace {

using Zone = testing::ZoneGuard;  // FormatRfc3339 refreshes the zone itself

std::string Json(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(JsonText, EveryByteSequenceBecomesAValidString) {
    const struct {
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
    EXPECT_EQ(SanitizeUtf8("a\nb\xff\"c"), "a?b\xef\xbf\xbd\"c");
}

TEST(EventTime, Rfc3339WithTheRealOffset) {
    // 2026-07-05 11:03:35.000042 UTC and 2026-12-18 19:20:01.5 UTC.
    const std::int64_t summer = 1783249415LL * 1000000 + 42;
    const std::int64_t winter = 1797621601LL * 1000000 + 500000;
    {
        Zone zone("UTC0");
        EXPECT_EQ(FormatRfc3339(summer), "2026-07-05T11:03:35.000042+00:00");
    }
    {
        // Daylight saving counts here, unlike the five-line record's offset.
        Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(FormatRfc3339(summer), "2026-07-05T13:03:35.000042+02:00");
        EXPECT_EQ(FormatRfc3339(winter), "2026-12-18T20:20:01.500000+01:00");
    }
    {
        Zone zone("<-0330>3:30");
        EXPECT_EQ(FormatRfc3339(winter), "2026-12-18T15:50:01.500000-03:30");
    }
}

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

TEST(EventLines, AttackAsOneJsonLine) {
    Zone zone("UTC0");
    EXPECT_EQ(
        JsonEventLine(AttackEventRecord(PortScan(), "ws-17", 0)),
        "{\"timestamp\":\"2026-07-05T11:03:35.000000+00:00\",\"event_type\":\"alert\","
        "\"src_ip\":\"10.0.0.1\",\"src_port\":139,\"dest_ip\":\"10.0.0.7\",\"dest_port\":1031,"
        "\"proto\":\"TCP\",\"direction\":\"outgoing\",\"alert\":{\"signature\":\"TCP port "
        "scanning\",\"category\":\"Detection of a Network Scan\"},\"host\":\"ws-17\","
        "\"hacker_ip\":\"10.0.0.7\",\"hacker_name\":\"scanner.example.net\"}\n");

    // An incoming Back Orifice probe names its source; a datagram between two
    // other machines has no hacker, as in the five-line record. No frame
    // time: the report's clock.
    AttackEvent probe = PortScan();
    probe.type = AttackBackOrifice;
    probe.protocol = ProtoUdp;
    probe.direction = Incoming;
    probe.frameTimeMicros = 0;
    const EventRecord incoming = AttackEventRecord(probe, "ws", 1797621601LL * 1000000);
    const std::string line = JsonEventLine(incoming);
    EXPECT_NE(line.find("\"timestamp\":\"2026-12-18T19:20:01.000000+00:00\""), std::string::npos);
    EXPECT_NE(line.find("\"proto\":\"UDP\",\"direction\":\"incoming\",\"alert\":{\"signature\":"
                        "\"Back Orifice scanning\""),
              std::string::npos);
    EXPECT_NE(line.find("\"hacker_ip\":\"10.0.0.1\""), std::string::npos);
    probe.direction = Foreign;
    const std::string foreign = JsonEventLine(AttackEventRecord(probe, "ws", 1));
    EXPECT_NE(foreign.find("\"hacker_ip\":\"0.0.0.0\",\"hacker_name\":\"Error finding IP\""),
              std::string::npos);

    AttackEvent netbus = PortScan();
    netbus.type = AttackNetBus1x;
    EXPECT_EQ(std::string(AttackCategory(netbus)), "A Network Trojan was detected");
    // Scan records are scans, whatever their kind.
    for (AttackType scan : {AttackSynScan, AttackPortSweep, AttackUdpScan, AttackIpProtocolScan,
                            AttackSctpScan}) {
        AttackEvent record = PortScan();
        record.type = scan;
        EXPECT_EQ(std::string(AttackCategory(record)), "Detection of a Network Scan") << scan;
    }
}

TEST(EventLines, GuardAnswerWithHostileTexts) {
    Zone zone("UTC0");
    GuardEvent guard;
    guard.place = "HKEY_CURRENT_USER\\.config\\autostart;Exec";
    guard.question = "New value \"evil\"\n\x01\xff";
    guard.answer = "No";
    guard.timeMicros = 1797621601LL * 1000000;
    EXPECT_EQ(JsonEventLine(GuardEventRecord(guard, "ws \"q\"")),
              "{\"timestamp\":\"2026-12-18T19:20:01.000000+00:00\",\"event_type\":\"autostart\","
              "\"host\":\"ws \\\"q\\\"\",\"autostart\":{\"place\":\"HKEY_CURRENT_USER\\\\.config"
              "\\\\autostart;Exec\",\"question\":\"New value \\\"evil\\\"\\n\\u0001\xef\xbf\xbd\","
              "\"answer\":\"No\"}}\n");
}

TEST(SystemLogForms, StructuredDataAndJournalFields) {
    SystemLogEntry entry;
    entry.fields = {{"src_ip", "10.0.0.7"}, {"alert.signature", "a \"b\" \\ [c]"}};
    entry.message = "TCP port scanning from 10.0.0.7";
    EXPECT_EQ(StructuredData(entry),
              "[vellox@32473 src_ip=\"10.0.0.7\" alert.signature=\"a \\\"b\\\" \\\\ [c\\]\"]");
    const std::vector<std::string> fields = JournalFields(entry, "vellox-monitor");
    const std::vector<std::string> expected = {
        std::string("MESSAGE_ID=") + kEventMessageId,
        "SRC_IP=10.0.0.7",
        "ALERT_SIGNATURE=a \"b\" \\ [c]",
        "MESSAGE=TCP port scanning from 10.0.0.7",
        "PRIORITY=4",
        "SYSLOG_IDENTIFIER=vellox-monitor",
    };
    EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace vellox
