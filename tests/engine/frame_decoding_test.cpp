// Layer decoding of captured frames: directions, kinds, header lengths from
// the headers themselves, padding and fragments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/FrameDecoding.h"
#include "engine/FrameDispatch.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;
using testing::Ip;

class FrameDecodingTest : public ::testing::Test {
  protected:
    void SetUp() override { std::memcpy(StationAddress, testing::kStationMac.data(), 6); }

    // Decodes down to the transport layer through the layer chain; false when
    // any layer drops the frame. Every frame also goes through the one-pass
    // decoder of the dispatch path, which must agree with the chain.
    static bool DecodeTransport(const std::vector<std::uint8_t>& frame, TransportRecord& out) {
        bool chain = false;
        bool dispatched = false;  // what the dispatch path keeps
        EthernetRecord ethernet;
        IpRecord ip;
        ip.protocol = ProtoOther;
        if (DecodeEthernet(frame.data(), static_cast<int>(frame.size()), ethernet) == 0 &&
            DecodeIp(ethernet, ip) == 0) {
            if (ip.protocol == ProtoTcp) chain = DecodeTcp(ip, out) == 0;
            if (ip.protocol == ProtoUdp) chain = DecodeUdp(ip, out) == 0;
            dispatched = chain && ethernet.frameKind == KindIp && ethernet.direction != Foreign;
        }
        ExpectOnePassAgrees(frame, dispatched, out, ip.protocol);
        return chain;
    }

    static void ExpectOnePassAgrees(const std::vector<std::uint8_t>& frame, bool dispatched,
                                    const TransportRecord& chain, ProtocolCode protocol) {
        TransportRecord direct;
        ProtocolCode directProtocol = ProtoOther;
        bool kept = vellox::DecodeTransport(frame.data(), static_cast<int>(frame.size()), direct,
                                            directProtocol) == 0;
        ASSERT_EQ(kept, dispatched);
        if (!kept) return;
        EXPECT_EQ(directProtocol, protocol);
        EXPECT_EQ(direct.direction, chain.direction);
        EXPECT_EQ(direct.sourceAddress, chain.sourceAddress);
        EXPECT_EQ(direct.destinationAddress, chain.destinationAddress);
        EXPECT_EQ(direct.sourcePort, chain.sourcePort);
        EXPECT_EQ(direct.destinationPort, chain.destinationPort);
        EXPECT_EQ(direct.tcpFlags, chain.tcpFlags);
        ASSERT_EQ(direct.dataLength, chain.dataLength);
        EXPECT_EQ(std::memcmp(direct.data, chain.data, static_cast<std::size_t>(chain.dataLength)),
                  0);
    }
};

TEST_F(FrameDecodingTest, EthernetNeedsFourteenBytes) {
    std::vector<std::uint8_t> frame = BuildFrame(FrameSpec{});
    EthernetRecord ethernet;
    EXPECT_EQ(DecodeEthernet(frame.data(), 13, ethernet), -1);
    EXPECT_EQ(DecodeEthernet(nullptr, 0, ethernet), -1);
    EXPECT_EQ(DecodeEthernet(frame.data(), -5, ethernet), -1);

    ASSERT_EQ(DecodeEthernet(frame.data(), 14, ethernet), 0);
    EXPECT_EQ(ethernet.payloadLength, 0);
    IpRecord ip;
    EXPECT_EQ(DecodeIp(ethernet, ip), -1);
}

TEST_F(FrameDecodingTest, DirectionAndKindFromTheHeader) {
    struct Case {
        testing::Mac destination, source;
        std::uint16_t type;
        Direction direction;
        FrameKind kind;
    } cases[] = {
        {testing::kStationMac, testing::kPeerMac, 0x0800, Incoming, KindIp},
        {testing::kPeerMac, testing::kStationMac, 0x0800, Outgoing, KindIp},
        {testing::kStationMac, testing::kStationMac, 0x0800, Outgoing, KindIp},
        {testing::kBroadcastMac, testing::kPeerMac, 0x0800, Foreign, KindIp},
        {testing::kOtherMac, testing::kPeerMac, 0x0800, Foreign, KindIp},
        {testing::kStationMac, testing::kPeerMac, 0x0806, Incoming, KindArp},
        {testing::kStationMac, testing::kPeerMac, 0x8035, Incoming, KindRarp},
        {testing::kStationMac, testing::kPeerMac, 0x86DD, Incoming, KindOther},
    };
    for (const Case& c : cases) {
        FrameSpec spec;
        spec.destinationMac = c.destination;
        spec.sourceMac = c.source;
        spec.etherType = c.type;
        std::vector<std::uint8_t> frame = BuildFrame(spec);
        EthernetRecord ethernet;
        ASSERT_EQ(DecodeEthernet(frame.data(), static_cast<int>(frame.size()), ethernet), 0);
        EXPECT_EQ(ethernet.direction, c.direction) << "type " << c.type;
        EXPECT_EQ(ethernet.frameKind, c.kind) << "type " << c.type;
        EXPECT_EQ(0, std::memcmp(ethernet.sourceAddress, c.source.data(), 6));
        EXPECT_EQ(0, std::memcmp(ethernet.destinationAddress, c.destination.data(), 6));
    }
}

TEST_F(FrameDecodingTest, ProtocolCodes) {
    struct Case {
        std::uint8_t number;
        ProtocolCode code;
    } cases[] = {{6, ProtoTcp}, {1, ProtoIcmp}, {17, ProtoUdp}, {47, ProtoOther}, {0, ProtoOther}};
    for (const Case& c : cases) {
        FrameSpec spec;
        spec.protocol = c.number;
        spec.data.assign(30, 0xAB);
        std::vector<std::uint8_t> frame = BuildFrame(spec);
        EthernetRecord ethernet;
        IpRecord ip;
        ASSERT_EQ(DecodeEthernet(frame.data(), static_cast<int>(frame.size()), ethernet), 0);
        ASSERT_EQ(DecodeIp(ethernet, ip), 0);
        EXPECT_EQ(ip.protocol, c.code) << int(c.number);
        EXPECT_EQ(ip.sourceAddress, Ip(10, 0, 0, 7));
        EXPECT_EQ(ip.destinationAddress, Ip(10, 0, 0, 1));
    }
}

TEST_F(FrameDecodingTest, TransportFieldsAndFlags) {
    FrameSpec spec;
    spec.Flags(0x14).Text("hello");
    TransportRecord r;
    ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r));
    EXPECT_EQ(r.direction, Incoming);
    EXPECT_EQ(r.sourcePort, 1031);
    EXPECT_EQ(r.destinationPort, 139);
    EXPECT_EQ(r.tcpFlags, 0x14);
    ASSERT_EQ(r.dataLength, 5);
    EXPECT_EQ(0, std::memcmp(r.data, "hello", 5));

    spec.Flags(0x02).data.clear();
    ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r));
    EXPECT_EQ(r.tcpFlags, 0x02);

    FrameSpec udp;
    udp.Udp().Text("abc");
    udp.sourcePort = 65535;
    ASSERT_TRUE(DecodeTransport(BuildFrame(udp), r));
    EXPECT_EQ(r.sourcePort, 65535);
    EXPECT_EQ(r.tcpFlags, 0);
    EXPECT_EQ(r.dataLength, 3);
}

// The header lengths come from IHL and the TCP data offset, and the datagram
// ends at its total length.
TEST_F(FrameDecodingTest, HeaderLengthsComeFromTheHeaders) {
    struct Case {
        const char* name;
        int ipOptions, tcpOptions, minimumFrame;
        bool udp;
        int dataBytes;
    } cases[] = {
        {"plain", 0, 0, 0, false, 13},
        {"TCP timestamps", 0, 12, 0, false, 13},
        {"IP options", 8, 0, 0, false, 13},
        {"IP options, UDP", 8, 0, 0, true, 13},
        {"padded pure acknowledgement", 0, 0, 60, false, 0},
        {"padded UDP", 0, 0, 60, true, 2},
        {"both options, padded", 4, 12, 60, false, 1},
        {"maximum segment", 0, 0, 0, false, 1460},
    };
    for (const Case& c : cases) {
        FrameSpec spec;
        spec.ipOptionBytes = c.ipOptions;
        spec.tcpOptionBytes = c.tcpOptions;
        spec.minimumFrameSize = c.minimumFrame;
        if (c.udp) spec.Udp();
        for (int i = 0; i < c.dataBytes; ++i) spec.data.push_back(static_cast<std::uint8_t>(i + 1));
        TransportRecord r;
        ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r)) << c.name;
        EXPECT_EQ(r.sourcePort, 1031) << c.name;
        EXPECT_EQ(r.destinationPort, 139) << c.name;
        ASSERT_EQ(r.dataLength, c.dataBytes) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(r.data, r.data + r.dataLength), spec.data) << c.name;
    }
}

TEST_F(FrameDecodingTest, MalformedHeadersAreDropped) {
    struct Case {
        const char* name;
        FrameSpec spec;
        void (*spoil)(std::vector<std::uint8_t>&);
    };
    auto spec = [] {
        FrameSpec s;
        s.Text("0123456789");
        return s;
    };
    Case cases[] = {
        {"IP version 6",
         [&] {
             auto s = spec();
             s.ipVersion = 6;
             return s;
         }(),
         nullptr},
        {"IHL 4", spec(), [](std::vector<std::uint8_t>& f) { f[14] = 0x44; }},
        {"IHL beyond the frame", spec(),
         [](std::vector<std::uint8_t>& f) {
             f[14] = 0x4F;
             f.resize(14 + 40);
         }},
        {"total length below the header", spec(),
         [](std::vector<std::uint8_t>& f) {
             f[16] = 0;
             f[17] = 19;
         }},
        {"later fragment",
         [&] {
             auto s = spec();
             s.fragmentField = 0x00B9;
             return s;
         }(),
         nullptr},
        {"later fragment, more to come",
         [&] {
             auto s = spec();
             s.fragmentField = 0x2001;
             return s;
         }(),
         nullptr},
        {"TCP data offset 16", spec(),
         [](std::vector<std::uint8_t>& f) { f[14 + 20 + 12] = 0x40; }},
        {"TCP data offset beyond the datagram", spec(),
         [](std::vector<std::uint8_t>& f) { f[14 + 20 + 12] = 0xF0; }},
    };
    for (Case& c : cases) {
        std::vector<std::uint8_t> frame = BuildFrame(c.spec);
        if (c.spoil) c.spoil(frame);
        TransportRecord r;
        EXPECT_FALSE(DecodeTransport(frame, r)) << c.name;
    }

    // The first fragment of a split datagram still decodes.
    FrameSpec first = spec();
    first.fragmentField = 0x2000;
    TransportRecord r;
    EXPECT_TRUE(DecodeTransport(BuildFrame(first), r));
}

TEST_F(FrameDecodingTest, NineteenBytesAfterTheIpHeader) {
    // Protocol 0 makes the builder put the 19 bytes right after the IP header.
    FrameSpec spec;
    spec.protocol = 0;
    spec.data.assign(19, 0x55);
    std::vector<std::uint8_t> frame = BuildFrame(spec);
    TransportRecord r;
    frame[14 + 9] = 6;
    EXPECT_FALSE(DecodeTransport(frame, r));
    frame[14 + 9] = 17;
    ASSERT_TRUE(DecodeTransport(frame, r));
    EXPECT_EQ(r.dataLength, 11);
}

TEST_F(FrameDecodingTest, LengthsBeyondTheFrameOrTheRecord) {
    // A total length that claims more than the frame holds: the frame's end counts.
    FrameSpec spec;
    spec.Text("NetBus 1.70\r");
    spec.totalLengthAdjust = 400;
    TransportRecord r;
    ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r));
    EXPECT_EQ(r.dataLength, 12);

    // A frame longer than a record holds is cut to the record.
    spec = FrameSpec{};
    spec.data.assign(4000, 0x61);
    std::vector<std::uint8_t> frame = BuildFrame(spec);
    EthernetRecord ethernet;
    ASSERT_EQ(DecodeEthernet(frame.data(), static_cast<int>(frame.size()), ethernet), 0);
    EXPECT_EQ(ethernet.payloadLength, kRecordDataSize);
    ASSERT_TRUE(DecodeTransport(frame, r));
    EXPECT_EQ(r.dataLength, kRecordDataSize - 40);
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// A decoder written for this test from the rules alone, byte by byte and
// sharing nothing with the engine: what the dispatch path must keep of a frame.
struct ReferenceSegment {
    bool kept = false;
    ProtocolCode protocol = ProtoOther;
    Direction direction = Foreign;
    std::uint32_t sourceAddress = 0;
    std::uint32_t destinationAddress = 0;
    int sourcePort = 0;
    int destinationPort = 0;
    int tcpFlags = 0;
    std::vector<std::uint8_t> data;
};

ReferenceSegment ReferenceDecode(const std::vector<std::uint8_t>& f) {
    ReferenceSegment r;
    auto word = [&f](std::size_t at) { return f[at] * 256 + f[at + 1]; };
    if (f.size() < 14) return r;       // no Ethernet header
    if (word(12) != 0x0800) return r;  // not IPv4
    const bool toStation = std::equal(f.begin(), f.begin() + 6, testing::kStationMac.begin());
    const bool fromStation =
        std::equal(f.begin() + 6, f.begin() + 12, testing::kStationMac.begin());
    if (!toStation && !fromStation) return r;  // foreign traffic
    r.direction = fromStation ? Outgoing : Incoming;

    // The record holds at most kRecordDataSize bytes after the Ethernet header.
    const int ipBytes = std::min<int>(static_cast<int>(f.size()) - 14, kRecordDataSize);
    const std::size_t ip = 14;
    if (ipBytes < 20) return r;
    if (f[ip] / 16 != 4) return r;  // version
    const int ihl = (f[ip] % 16) * 4;
    if (ihl < 20 || ihl > ipBytes) return r;
    if (word(ip + 6) % 8192 != 0) return r;           // a later fragment
    const int end = std::min(word(ip + 2), ipBytes);  // total length, or what came
    if (end < ihl) return r;
    const int protocol = f[ip + 9];
    if (protocol != 6 && protocol != 17) return r;

    const std::size_t segment = ip + static_cast<std::size_t>(ihl);
    const int segmentBytes = end - ihl;
    int header = 8;
    if (protocol == 6) {
        if (segmentBytes < 20) return r;
        header = (f[segment + 12] / 16) * 4;
        if (header < 20 || header > segmentBytes) return r;
    } else if (segmentBytes < 8) {
        return r;
    }
    r.kept = true;
    r.protocol = protocol == 6 ? ProtoTcp : ProtoUdp;
    std::memcpy(&r.sourceAddress, &f[ip + 12], 4);
    std::memcpy(&r.destinationAddress, &f[ip + 16], 4);
    r.sourcePort = word(segment);
    r.destinationPort = word(segment + 2);
    r.tcpFlags = protocol == 6 ? f[segment + 13] : 0;
    r.data.assign(f.begin() + static_cast<std::ptrdiff_t>(segment) + header,
                  f.begin() + static_cast<std::ptrdiff_t>(segment) + segmentBytes);
    return r;
}

// Spoiled copies of well-formed frames (bytes flipped, lengths cut): the
// one-pass decoder keeps exactly what the reference decoder keeps, and so do
// the layer chain and the dispatch rules.
TEST_F(FrameDecodingTest, OnePassDecoderAgreesWithTheChainOnSpoiledFrames) {
    FrameSpec tcp;
    tcp.Text("NetBus 1.70\r");
    FrameSpec udp = tcp;
    udp.protocol = 17;
    FrameSpec withOptions = tcp;
    withOptions.ipOptionBytes = 8;
    withOptions.tcpOptionBytes = 12;
    FrameSpec outgoingPadded = udp;
    outgoingPadded.Outgoing();
    outgoingPadded.data.resize(2);
    outgoingPadded.minimumFrameSize = 60;
    FrameSpec firstFragment = tcp;
    firstFragment.fragmentField = 0x2000;
    const std::vector<std::uint8_t> seeds[] = {BuildFrame(tcp), BuildFrame(udp),
                                               BuildFrame(withOptions), BuildFrame(outgoingPadded),
                                               BuildFrame(firstFragment)};
    std::uint32_t random = 12345;
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    int kept = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> frame = seeds[round % std::size(seeds)];
        for (int flips = next() % 4; flips >= 0; --flips) {
            frame[(next() >> 8) % frame.size()] = static_cast<std::uint8_t>(next() >> 16);
        }
        if (next() % 3 == 0) frame.resize((next() >> 8) % (frame.size() + 1));
        TransportRecord r;
        DecodeTransport(frame, r);
        if (HasFatalFailure()) return;

        const ReferenceSegment expected = ReferenceDecode(frame);
        TransportRecord direct;
        ProtocolCode protocol = ProtoOther;
        const bool decoded = vellox::DecodeTransport(frame.data(), static_cast<int>(frame.size()),
                                                     direct, protocol) == 0;
        ASSERT_EQ(decoded, expected.kept) << "round " << round;
        if (!decoded) continue;
        ++kept;
        ASSERT_EQ(protocol, expected.protocol) << "round " << round;
        ASSERT_EQ(direct.direction, expected.direction) << "round " << round;
        ASSERT_EQ(direct.sourceAddress, expected.sourceAddress) << "round " << round;
        ASSERT_EQ(direct.destinationAddress, expected.destinationAddress) << "round " << round;
        ASSERT_EQ(direct.sourcePort, expected.sourcePort) << "round " << round;
        ASSERT_EQ(direct.destinationPort, expected.destinationPort) << "round " << round;
        ASSERT_EQ(direct.tcpFlags, expected.tcpFlags) << "round " << round;
        ASSERT_EQ(std::vector<std::uint8_t>(direct.data, direct.data + direct.dataLength),
                  expected.data)
            << "round " << round;
    }
    // Both outcomes are well represented, so the comparison means something.
    EXPECT_GT(kept, 2000);
    EXPECT_LT(kept, 18000);
}

}  // namespace
}  // namespace vellox
