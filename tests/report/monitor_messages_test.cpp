// The window's channel to the capture process: every message survives the
// trip whole, however the bytes are cut, and a hostile or broken stream is
// refused instead of read past its bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/MonitorMessages.h"

namespace vellox {
namespace {

// Builds monitor messages, encodes them to bytes, and checks what a decoder makes of those bytes.
// The round-trip tests join encoded messages into one stream and run it through DecodeAll, which
// cuts it into pieces, feeds a fresh decoder and collects what comes out until the bytes end or
// the decoder reports damage. The other streams are put together by hand from Frame and Le32, so
// that a length, count or field can hold a value the encoder would not be asked for. ScanFrom
// supplies the attack message that both kinds of test start from.
MonitorMessage ScanFrom(const char* address) {
    MonitorMessage message;
    message.kind = MonitorMessageKind::Attack;
    message.event.type = AttackBackOrifice;
    message.event.direction = Incoming;
    message.event.protocol = ProtoUdp;
    message.event.infected = true;
    message.event.frameTimeMicros = -1;  // before the epoch: the sign must survive
    message.event.sourceAddress = *IpAddress::Parse(address);
    message.event.destinationAddress = *IpAddress::Parse("10.0.0.2");
    message.event.sourcePort = 65535;
    message.event.destinationPort = 31337;
    // The explicit length 9 keeps the zero byte and what follows it (4 + 1 + 4); built from the
    // bare literal, the string would end after "host".
    message.event.hackerName = std::string("host\0name", 9);
    return message;
}

// Feeds `bytes` in steps of `piece`, which must not be zero or the loop would never advance.
// Messages completed before any damage are still returned, and `error` then holds the decoder's
// reason.
std::vector<MonitorMessage> DecodeAll(const std::string& bytes, std::size_t piece,
                                      std::string& error, bool& damaged) {
    MonitorMessageDecoder decoder;
    std::vector<MonitorMessage> out;
    damaged = false;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 10 bytes in steps of 7 are fed as 7 and then 3.
        decoder.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        MonitorMessage message;
        // One Feed can complete several messages, or none, so Next is called until it returns
        // something other than a message. Feeding the whole stream at once brings all of them out
        // in this loop.
        for (;;) {
            const auto result = decoder.Next(message, error);
            if (result == MonitorMessageDecoder::Result::Message) {
                out.push_back(message);
                continue;
            }
            // A result that is neither a message nor damage ends only this inner loop, and the
            // next piece is fed.
            damaged = result == MonitorMessageDecoder::Result::Damaged;
            break;
        }
        if (damaged) break;
    }
    return out;
}

TEST(MonitorMessages, EveryKindArrivesWholeHoweverTheStreamIsCut) {
    MonitorMessage lines;
    // The empty line must stay an element of its own, and 70000 bytes are more than a 16-bit
    // length could count.
    lines.lines = {"Vellox v.1.8 build 0702", "", std::string(70000, 'x')};
    MonitorMessage held;
    held.kind = MonitorMessageKind::HeldBack;
    // This value needs more than 32 bits, so a shortened time field would show.
    held.summary.secondMicros = 1700000000000000;
    held.summary.counts = {{AttackPortScan, 12, 3}, {AttackNetBus1x, 1, 1}};
    MonitorMessage counters;
    counters.kind = MonitorMessageKind::Counters;
    counters.packets = 0xFFFFFFFFu;
    counters.buffersFree = 15;
    MonitorMessage error;
    error.kind = MonitorMessageKind::Error;
    error.lines = {"Error binding adapter # 50.", "Error"};
    MonitorMessage stopped;
    stopped.kind = MonitorMessageKind::Stopped;
    // A negative code shows that the sign survives, as the time before the epoch does for attacks.
    stopped.code = -1;
    MonitorMessage stop;
    stop.kind = MonitorMessageKind::Stop;
    MonitorMessage record = ScanFrom("10.0.0.9");
    record.event.type = AttackPortSweep;
    record.event.scanDetail = "5 ports 1-5 (1, 2, 3, 4, 5) on 10.0.0.2; SYN; going on";
    // This has to come before `sent` is built, because the list copies `held` as it is at that
    // moment.
    held.summary.counts.push_back({AttackPortSweep, 2, 1, {}});
    // The order here fixes the indexes used on `got` below: 1 is the plain attack, 2 the held-back
    // summary, 7 the attack with a scan account.
    const std::vector<MonitorMessage> sent = {
        lines, ScanFrom("2001:db8::7"), held, counters, error, stopped, stop, record};
    std::string stream;
    for (const MonitorMessage& message : sent) stream += EncodeMonitorMessage(message);

    // Pieces of one byte split every length prefix and field, pieces of 7 cut at shifting places,
    // and the full size delivers everything in a single Feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
        std::string why;
        bool damaged = false;
        const std::vector<MonitorMessage> got = DecodeAll(stream, piece, why, damaged);
        ASSERT_FALSE(damaged) << why;
        // An assertion that stops the test, since the indexing below would run past the end of a
        // shorter result.
        ASSERT_EQ(got.size(), sent.size()) << "piece " << piece;
        EXPECT_EQ(got[0].lines, lines.lines);
        const AttackEvent& event = got[1].event;
        EXPECT_EQ(event.type, AttackBackOrifice);
        EXPECT_EQ(event.direction, Incoming);
        EXPECT_EQ(event.protocol, ProtoUdp);
        EXPECT_TRUE(event.infected);
        EXPECT_EQ(event.frameTimeMicros, -1);
        EXPECT_EQ(event.sourceAddress.Text(), "2001:db8::7");
        EXPECT_EQ(event.destinationAddress.Text(), "10.0.0.2");
        EXPECT_EQ(event.sourcePort, 65535);
        EXPECT_EQ(event.destinationPort, 31337);
        EXPECT_EQ(event.hackerName, std::string("host\0name", 9));
        EXPECT_EQ(got[2].summary.secondMicros, 1700000000000000);
        ASSERT_EQ(got[2].summary.counts.size(), 3u);
        EXPECT_EQ(got[2].summary.counts[0].reports, 12);
        EXPECT_EQ(got[2].summary.counts[1].type, AttackNetBus1x);
        EXPECT_EQ(got[3].packets, 0xFFFFFFFFu);
        EXPECT_EQ(got[3].buffersFree, 15);
        EXPECT_EQ(got[4].lines, error.lines);
        EXPECT_EQ(got[5].code, -1);
        EXPECT_EQ(got[6].kind, MonitorMessageKind::Stop);
        EXPECT_EQ(event.scanDetail, "");
        EXPECT_EQ(got[2].summary.counts[2].type, AttackPortSweep);
        EXPECT_EQ(got[7].event.type, AttackPortSweep);
        EXPECT_EQ(got[7].event.scanDetail, record.event.scanDetail);
    }
}

// A frame by hand: length prefix, then `body`.
std::string Frame(const std::string& body) {
    // The prefix counts the body alone, not its own four bytes, lowest byte first: a body of 5
    // bytes starts with 05 00 00 00.
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>(n >> (8 * i)));
    return frame + body;
}

std::string Le32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

TEST(MonitorMessages, DamagedStreamsAreRefusedAndStayRefused) {
    // A valid attack's body with one field changed at `at` to `value`.
    const std::string attack = EncodeMonitorMessage(ScanFrom("10.0.0.9")).substr(4);
    // Offsets count from the version byte, as the prefix was cut off: the type is at 2, the
    // direction at 6. The replacement overwrites as many bytes as it brings, so the body keeps its
    // length and only the changed value can be the reason for refusal.
    auto attackWith = [&](std::size_t at, const std::string& value) {
        std::string body = attack;
        body.replace(at, value.size(), value);
        return Frame(body);
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // Bodies start with the version and kind bytes, so "\x01\x63" is version 1, kind 99. Their
    // explicit lengths matter once zero bytes are involved. The first case is a bare prefix: the
    // stream holds far fewer bytes than it announces, so the refusal must come from the length
    // itself, without waiting for the body.
    const std::vector<Case> cases = {
        {"over the frame limit", Le32(kMonitorFrameLimit + 1), "a message of 262145 bytes"},
        {"other version", Frame(std::string("\x02\x01", 2) + Le32(0)),
         "a message of version 2 (this program speaks 1)"},
        {"no header", Frame(std::string("\x01", 1)), "a message without its header"},
        {"unknown kind", Frame(std::string("\x01\x63", 2)), "a message of unknown kind 99"},
        {"text longer than the frame",
         Frame(std::string("\x01\x01", 2) + Le32(1) + Le32(0xFFFFFFF0u) + "abc"),
         "a damaged message of kind 1"},
        {"more lines than allowed",
         Frame(std::string("\x01\x01", 2) + Le32(kMonitorLinesLimit + 1)),
         "a damaged message of kind 1"},
        {"bytes after the fields", Frame(std::string("\x01\x06", 2) + Le32(0) + "x"),
         "a damaged message of kind 6"},
        {"error box without caption", Frame(std::string("\x01\x05", 2) + Le32(1) + Le32(1) + "x"),
         "a damaged message of kind 5"},
        {"attack type out of range", attackWith(2, Le32(kLastAttackType + 1)),
         "a damaged message of kind 2"},
        {"direction out of range", attackWith(6, Le32(3)), "a damaged message of kind 2"},
        // Before the port: the host name (4 + 9 bytes), the empty scan account (4).
        {"port out of range", attackWith(attack.size() - 4 - 4 - 9 - 4 - 4, Le32(65536)),
         "a damaged message of kind 2"},
        {"address family", attackWith(23, std::string("\x05", 1)), "a damaged message of kind 2"},
        {"too many held-back counts",
         Frame(std::string("\x01\x03", 2) + std::string(8, '\0') + Le32(kMonitorCountsLimit + 1)),
         "a damaged message of kind 3"},
    };
    for (const Case& c : cases) {
        std::string why;
        bool damaged = false;
        // A good message first: it still arrives, the damage ends the stream.
        const std::string stream = EncodeMonitorMessage(MonitorMessage{}) + c.bytes +
                                   EncodeMonitorMessage(MonitorMessage{});
        const std::vector<MonitorMessage> got = DecodeAll(stream, stream.size(), why, damaged);
        EXPECT_TRUE(damaged) << c.name;
        EXPECT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(why, c.error) << c.name;
    }
}

TEST(MonitorMessages, CountersCarryTheDropsOfALiveCaptureAndStillReadWithout) {
    CaptureStatistics live;
    live.live = true;
    // Both drop counts need more than 32 bits, so a narrower field would cut them.
    live.droppedKernel = 0x123456789ull;
    live.droppedInterface = 0xFFFFFFFFFFFFFFFFull;
    std::string why;
    bool damaged = false;
    std::vector<MonitorMessage> got =
        DecodeAll(EncodeMonitorMessage(CountersMessage(9, 15, live, 0x0102030405ull)), 3, why,
                  damaged);
    ASSERT_FALSE(damaged) << why;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].dropsKnown);
    EXPECT_EQ(got[0].packets, 9u);
    EXPECT_EQ(got[0].droppedKernel, 0x123456789ull);
    EXPECT_EQ(got[0].droppedInterface, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(got[0].reportsLostKnown);
    EXPECT_EQ(got[0].reportsLost, 0x0102030405ull);

    // A sender with the drops but without the reports lost (an older program).
    const std::string dropsOnly = Frame(std::string("\x01\x04", 2) + Le32(9) + Le32(15) +
                                        std::string("\x07\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0", 16));
    got = DecodeAll(dropsOnly, dropsOnly.size(), why, damaged);
    ASSERT_FALSE(damaged) << why;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].dropsKnown);
    EXPECT_EQ(got[0].droppedKernel, 7u);
    EXPECT_EQ(got[0].droppedInterface, 2u);
    EXPECT_FALSE(got[0].reportsLostKnown);
    // Encoding must leave out the unknown reports-lost count instead of writing a zero, or the
    // bytes would differ.
    EXPECT_EQ(EncodeMonitorMessage(got[0]), dropsOnly);  // and is sent on as it came
    // A change in the reports lost alone sends the counters again.
    EXPECT_FALSE(SameCounters(CountersMessage(9, 15, live, 1), CountersMessage(9, 15, live, 2)));

    // The counters of a sender that knows no drops: packets and buffers alone.
    const std::string plain = Frame(std::string("\x01\x04", 2) + Le32(9) + Le32(15));
    // Default statistics are not marked live, so no drops are written and the body ends after the
    // two 32-bit counters.
    EXPECT_EQ(EncodeMonitorMessage(CountersMessage(9, 15, CaptureStatistics{})), plain);
    got = DecodeAll(plain, plain.size(), why, damaged);
    ASSERT_FALSE(damaged) << why;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].dropsKnown);
    EXPECT_EQ(got[0].buffersFree, 15);

    // Anything between the two forms is damage.
    for (const std::string& tail : {std::string(1, '\0'), std::string(8, '\0'),
                                    std::string(12, '\0'), std::string(17, '\0'),
                                    std::string(20, '\0'), std::string(25, '\0')}) {
        // The drops take 16 bytes: tails of 1, 8 and 12 stop inside them, while 17, 20 and 25 go
        // beyond without matching the longer form. The largest frame is 4 + 10 + 25 = 39 bytes, so
        // a piece of 64 feeds each one whole.
        got = DecodeAll(Frame(std::string("\x01\x04", 2) + Le32(9) + Le32(15) + tail),
                        64, why, damaged);
        EXPECT_TRUE(damaged) << tail.size();
        EXPECT_EQ(why, "a damaged message of kind 4") << tail.size();
    }
}

}  // namespace
}  // namespace vellox
