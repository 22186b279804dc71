// The Back Orifice rule: key stream, key search, the packet checks, the
// report and the stored intrusion flow.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "engine/BackOrifice.h"
#include "engine/BoAnswer.h"
#include "engine/FrameDispatch.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::Addr;

// nmap's Back Orifice ping, enciphered with seed 31337.
const std::vector<std::uint8_t> kNmapPing = {0xCE, 0x63, 0xD1, 0xD2, 0x16, 0xE7, 0x13,
                                             0xCF, 0x38, 0xA5, 0xA5, 0x86, 0xB2, 0x75,
                                             0x4B, 0x99, 0xAA, 0x32, 0x58};

// Runs the cipher over a copy of the magic, since BoCipher works in place, and so yields the first
// eight bytes of any packet enciphered with `seed`. These are the bytes the key search is given.
std::vector<std::uint8_t> EncipheredMagic(std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(kBoMagic, kBoMagic + 8);
    BoCipher(bytes.data(), 8, seed);
    return bytes;
}

// A packet of `size` bytes: magic, length field, number 1, type, then `text`.
std::vector<std::uint8_t> Packet(std::uint32_t seed, std::uint8_t type, std::uint32_t lengthField,
                                 std::size_t size, const std::string& text = "") {
    // Never shorter than eight bytes, so that the copy of the magic fits. A 7-byte packet is built
    // in 8 bytes and cut back by the resize below.
    std::vector<std::uint8_t> p(std::max<std::size_t>(size, 8), 0);
    std::memcpy(p.data(), kBoMagic, 8);
    // Little-endian, in bytes 8 to 11: 296 (0x128) becomes 28 01 00 00. Bytes that lie past the
    // end of a short packet are left out.
    for (int i = 0; i < 4 && 8 + i < static_cast<int>(p.size()); ++i) {
        p[8 + i] = static_cast<std::uint8_t>(lengthField >> (8 * i));
    }
    if (p.size() > 12) p[12] = 1;
    if (p.size() > 16) p[16] = type;
    // The 43 characters of the own-answer text fill bytes 17 to 59 of a 62-byte packet, which
    // leaves two zero bytes behind them.
    for (std::size_t i = 0; i < text.size() && 17 + i < p.size(); ++i) p[17 + i] = text[i];
    // The cut comes before the cipher, so that the key stream runs over exactly the bytes of the
    // finished packet, header included.
    p.resize(size);
    BoCipher(p.data(), static_cast<int>(p.size()), seed);
    return p;
}

TransportRecord Datagram(Direction direction, const std::vector<std::uint8_t>& data) {
    TransportRecord r{};
    r.direction = direction;
    r.sourceAddress = direction == Incoming ? Addr(10, 0, 0, 7) : Addr(10, 0, 0, 1);
    r.destinationAddress = direction == Incoming ? Addr(10, 0, 0, 1) : Addr(10, 0, 0, 7);
    r.sourcePort = direction == Incoming ? 1200 : 31337;
    r.destinationPort = direction == Incoming ? 31337 : 1200;
    r.dataLength = static_cast<int>(data.size());
    r.data = data.data();  // the caller keeps the bytes for the record's use
    return r;
}

// The expected numbers follow from state = state * 214013 + 2531011 with bits 16 to 30 as output:
// seed 0 gives 2531011 >> 16 = 38, seed 1 gives 2745024 >> 16 = 41.
TEST(BoRandomTest, KeyStreamOfTheProtocolsGenerator) {
    struct Case {
        std::uint32_t seed;
        int values[4];
    } cases[] = {{0, {38, 7719, 21238, 2437}}, {1, {41, 18467, 6334, 26500}}};
    for (const Case& c : cases) {
        BoRandom random(c.seed);
        for (int expected : c.values) EXPECT_EQ(random.Next(), expected) << c.seed;
    }
}

TEST(FindBackOrificeKeyTest, TableGivesTheLoopsSeedForEverySeed) {
    // The loop returns the first seed whose enciphered magic matches.
    std::map<std::vector<std::uint8_t>, int> firstSeed;
    // emplace leaves an existing entry alone, so where two seeds give the same eight bytes the
    // lower one stays. An assignment would keep the last seed and break the comparison.
    for (int seed = 0; seed < kBoSeedCount; ++seed) firstSeed.emplace(EncipheredMagic(seed), seed);
    for (int seed = 0; seed < kBoSeedCount; ++seed) {
        std::vector<std::uint8_t> bytes = EncipheredMagic(seed);
        // An assertion rather than an expectation: a broken table ends the test at the first wrong
        // seed instead of printing a failure for each one.
        ASSERT_EQ(FindBackOrificeKey(bytes.data()), firstSeed[bytes]) << "seed " << seed;
    }
    // The bound is strict: a table of exactly 2 MiB (2097152 bytes) fails.
    EXPECT_LT(BackOrificeKeyTableBytes(), 2u * 1024 * 1024);
}

TEST(FindBackOrificeKeyTest, TableAndLoopAgreeAtTheEdges) {
    std::vector<std::vector<std::uint8_t>> inputs = {EncipheredMagic(0),
                                                     EncipheredMagic(65533),
                                                     EncipheredMagic(65534),
                                                     EncipheredMagic(65535),
                                                     kNmapPing,
                                                     std::vector<std::uint8_t>(8, 0)};
    // A fixed seed gives the same noise in each run, so a disagreement can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 8; ++i) {
        std::vector<std::uint8_t> noise(8);
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        inputs.push_back(noise);
    }
    // For the noise and the zeros only agreement is asked; no particular result is assumed.
    for (const auto& input : inputs) {
        EXPECT_EQ(FindBackOrificeKey(input.data()), FindBackOrificeKeyLoop(input.data()));
    }
    // Fixed results as well, because the two searches could agree and both be wrong. Seed 0 is a
    // valid key and -1 means none, so a caller has to test the sign, not for zero. Seeds 65534 and
    // 65535 lie beyond the searched range although their bytes are properly enciphered.
    EXPECT_EQ(FindBackOrificeKey(EncipheredMagic(0).data()), 0);
    EXPECT_EQ(FindBackOrificeKey(EncipheredMagic(65533).data()), 65533);
    EXPECT_EQ(FindBackOrificeKey(EncipheredMagic(65534).data()), -1);
    EXPECT_EQ(FindBackOrificeKey(EncipheredMagic(65535).data()), -1);
    EXPECT_EQ(FindBackOrificeKey(kNmapPing.data()), 31337);
}

class BackOrificeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memcpy(StationAddress, testing::kStationMac.data(), 6);
        // In mode 1 packets are reported but nothing is sent; tests that look at the answers
        // switch to mode 0.
        services.SetAnswerMode(1);
    }

    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
};

TEST_F(BackOrificeTest, PacketChecks) {
    const std::string ownText = "Your IP and Internet provider were detected";
    // The result and the report are separate: types 0x41 and 0xC1, both with bit 0x40 set, return
    // 0 without a report. A length field of 296 passes for 40 bytes, as 296 & 0xFF = 40, while 41
    // does not. The own answer is told by its text together with type 0x84; the same text under
    // type 0x04 is reported.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        int result;
        bool reported;
    } cases[] = {
        {"7 data bytes", Packet(0, 0x01, 7, 7), -1, false},
        {"magic only", EncipheredMagic(0), -1, false},
        {"ordinary datagram", std::vector<std::uint8_t>(40, 0x41), -1, false},
        {"seed 0, 40 bytes", Packet(0, 0x01, 40, 40), 0, true},
        {"length field 296", Packet(0, 0x01, 296, 40), 0, true},
        {"length field 41", Packet(0, 0x01, 41, 40), -1, false},
        {"300 bytes", Packet(5, 0x01, 300, 300), -1, false},
        {"seed 65533", Packet(65533, 0x01, 40, 40), 0, true},
        {"seed 65534", Packet(65534, 0x01, 40, 40), -1, false},
        {"seed 65535", Packet(65535, 0x01, 40, 40), -1, false},
        {"type 0x13", Packet(9, 0x13, 40, 40), -1, false},
        {"type 0x41", Packet(9, 0x41, 40, 40), 0, false},
        {"type 0xC1", Packet(9, 0xC1, 40, 40), 0, false},
        {"type 0x81", Packet(9, 0x81, 40, 40), 0, true},
        {"own answer", Packet(9, 0x84, 62, 62, ownText), -1, false},
        {"answer text, type 0x04", Packet(9, 0x04, 62, 62, ownText), 0, true},
        {"nmap ping", kNmapPing, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is shared by all cases; without this the second report would bring the count
        // to 10 instead of 5.
        target.lines.clear();
        EXPECT_EQ(CheckBackOrifice(Datagram(Incoming, c.data), GetDetectionSettings(false), target),
                  c.result);
        EXPECT_EQ(target.lines.size(), c.reported ? 5u : 0u);
    }
    // Not reset between cases, so this covers them all: an incoming packet, whatever its content,
    // opens no infected alert here.
    EXPECT_EQ(target.alerts, 0);
}

// The same probe over IPv4 and IPv6, tagged and in fragments: the same
// report, and the answers go back to the prober in its own family.
TEST_F(BackOrificeTest, NmapPingIsScanningAndIsAnswered) {
    struct Case {
        const char* name;
        bool ipv6;
        // VLAN tag types from the outermost inwards: 0x88A8 is the service tag, 0x8100 the
        // customer tag.
        std::vector<std::uint16_t> tags;
        // A multiple of 8, because IP counts fragment offsets in units of 8 bytes.
        int fragmentSize;  // 0: whole
        const char* hacker;
    } cases[] = {
        {"IPv4", false, {}, 0, "10.0.0.7"},
        {"IPv6", true, {}, 0, "2001:db8::7"},
        {"IPv6 behind two tags", true, {0x88A8, 0x8100}, 0, "2001:db8::7"},
        {"IPv4 in 8-byte fragments", false, {}, 8, "10.0.0.7"},
        {"IPv6 in 16-byte fragments", true, {0x8100}, 16, "2001:db8::7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IpAddress probed = c.ipv6 ? testing::Addr6(1) : Addr(10, 0, 0, 1);
        // New services and a new target for each case, so that the counts of reports and answers
        // start from zero.
        std::optional<testing::EngineTestServices> fresh;
        fresh.emplace();
        testing::RecordingReportTarget reports;
        fresh->SetAnswerMode(0);
        testing::FrameSpec spec;
        spec.Udp().Data(kNmapPing);
        spec.sourcePort = 1200;
        spec.destinationPort = 31337;
        if (c.ipv6) spec.Ipv6();
        spec.Tags(c.tags);
        std::vector<std::vector<std::uint8_t>> frames;
        if (c.fragmentSize == 0) {
            frames.push_back(testing::BuildFrame(spec));
        } else {
            // The UDP datagram is 8 + 19 = 27 bytes: 8-byte fragments start at 0, 8, 16 and 24,
            // 16-byte ones at 0 and 16. The last argument is true while more follow; at offset 24
            // it is false, as 24 + 8 is not below 27.
            const int size = testing::IpPayloadSize(spec);
            for (int offset = 0; offset < size; offset += c.fragmentSize) {
                frames.push_back(testing::BuildFragment(spec, offset, c.fragmentSize,
                                                        offset + c.fragmentSize < size));
            }
            ASSERT_GE(frames.size(), 2u);
        }
        for (const auto& frame : frames) {
            // Checked before each frame: no report may appear until the last fragment has
            // completed the datagram.
            EXPECT_TRUE(reports.lines.empty());
            DispatchFrame(frame.data(), static_cast<int>(frame.size()), reports);
        }

        ASSERT_EQ(reports.lines.size(), 5u);
        EXPECT_EQ(reports.lines[1], "Type of attack: Back Orifice scanning");
        EXPECT_EQ(reports.lines[3], std::string("Hacker IP: ") + c.hacker + " ()");
        EXPECT_EQ(reports.lines[4], "Ports: 1200->31337");
        EXPECT_EQ(reports.warnings, 1);
        EXPECT_EQ(reports.alerts, 0);

        ASSERT_EQ(fresh->sender.sent.size(), 3u);
        for (const testing::SentDatagram& d : fresh->sender.sent) {
            EXPECT_EQ(d.address.Text(), c.hacker);
            EXPECT_EQ(d.source, probed);  // the answer leaves from the address asked
            EXPECT_EQ(d.port, 1200);
            // The answers are enciphered with the prober's own seed, which the key search recovers
            // from their first eight bytes.
            EXPECT_EQ(FindBackOrificeKey(d.bytes.data()), 31337);
        }
    }
}

// Counts the answers already sent when the alert opens.
class AlertWatchingTarget : public testing::RecordingReportTarget {
  public:
    explicit AlertWatchingTarget(testing::FakeUdpSender& sender) : sender_(sender) {}
    // Takes the count first and then hands over to the base class, which still counts the alert.
    bool RunInfectedAlert() override {
        sentAtAlert = sender_.sent.size();
        return RecordingReportTarget::RunInfectedAlert();
    }
    // Starts at a value other than 0, so that an alert that never opened can't pass for one opened
    // before any answer.
    std::size_t sentAtAlert = 99;

  private:
    testing::FakeUdpSender& sender_;
};

TEST_F(BackOrificeTest, OutgoingPacketIsIntrusionAnsweredAfterTheAlert) {
    services.SetAnswerMode(0);
    AlertWatchingTarget watching(services.sender);
    EXPECT_EQ(CheckBackOrifice(Datagram(Outgoing, Packet(4242, 0x01, 40, 40)),
                               GetDetectionSettings(false), watching),
              0);
    EXPECT_EQ(watching.lines.at(1), "Type of attack: Attention! Back Orifice intrusion");
    // The packet leaves the station, so the hacker is its destination, while the ports stay in the
    // packet's own order.
    EXPECT_EQ(watching.lines.at(3), "Hacker IP: 10.0.0.7 ()");
    EXPECT_EQ(watching.lines.at(4), "Ports: 31337->1200");
    EXPECT_EQ(watching.alerts, 1);
    // Nothing sent when the alert opened and three datagrams afterwards: together these prove the
    // order.
    EXPECT_EQ(watching.sentAtAlert, 0u);
    ASSERT_EQ(services.sender.sent.size(), 3u);
    EXPECT_EQ(services.sender.sent[0].address, Addr(10, 0, 0, 7));
    EXPECT_EQ(services.sender.sent[0].source, Addr(10, 0, 0, 1));  // the infected station's
    EXPECT_EQ(services.sender.sent[0].port, 1200);
    EXPECT_EQ(FindBackOrificeKey(services.sender.sent[0].bytes.data()), 4242);
}

TEST_F(BackOrificeTest, AnswerModesOtherThanZeroSendNothing) {
    for (int mode : {1, 2}) {
        services.SetAnswerMode(mode);
        CheckBackOrifice(Datagram(Incoming, kNmapPing), GetDetectionSettings(false), target);
    }
    // One warning per mode: a repeated incoming probe is reported again, unlike a repeated
    // outgoing flow. No opens means that the sender wasn't even opened.
    EXPECT_EQ(target.warnings, 2);
    EXPECT_EQ(services.sender.opens, 0);
}

// After an outgoing report, later outgoing datagrams to the same address from
// the same local port are one flow and are not reported again.
TEST_F(BackOrificeTest, OneReportPerOutgoingFlow) {
    const std::vector<std::uint8_t> packet = Packet(77, 0x01, 40, 40);
    auto check = [&](TransportRecord r) {
        return CheckBackOrifice(r, GetDetectionSettings(false), target);
    };
    TransportRecord first = Datagram(Outgoing, packet);
    EXPECT_EQ(check(first), 0);
    EXPECT_EQ(LastIntrusionFlow.destinationAddress, Addr(10, 0, 0, 7));
    EXPECT_EQ(LastIntrusionFlow.sourcePort, 31337);

    TransportRecord sameFlow = first;
    sameFlow.destinationPort = 1300;  // the client's port is not part of the flow
    EXPECT_EQ(check(sameFlow), -1);
    EXPECT_EQ(target.alerts, 1);

    EXPECT_EQ(check(Datagram(Incoming, packet)), 0);  // the client's own packets still count
    EXPECT_EQ(target.warnings, 1);

    TransportRecord otherPort = first;
    otherPort.sourcePort = 31338;
    EXPECT_EQ(check(otherPort), 0);
    EXPECT_EQ(target.alerts, 2);
    EXPECT_EQ(LastIntrusionFlow.sourcePort, 31338);
    // The stored flow was replaced, so the first one is reported again.
    EXPECT_EQ(check(first), 0);
    EXPECT_EQ(target.alerts, 3);

    // `first` was stored again just above, so only the address differs here, which is enough for a
    // new flow.
    TransportRecord otherClient = first;
    otherClient.destinationAddress = Addr(10, 0, 0, 9);
    EXPECT_EQ(check(otherClient), 0);
    EXPECT_EQ(target.alerts, 4);
}

}  // namespace
}  // namespace vellox
