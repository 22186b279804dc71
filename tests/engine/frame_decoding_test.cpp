// Layer decoding of captured frames: directions, kinds, VLAN tags, IPv4 and
// IPv6 with extension headers, header lengths from the headers themselves,
// padding, fragments, and the other link types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "engine/FrameDecoding.h"
#include "engine/FrameDispatch.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;
using testing::Ip;

// Fixture whose DecodeTransport is the common way in: it decodes a frame layer by layer and, on
// the same call, has the one-pass decoder checked against the result. A test that calls it
// therefore covers both paths, and a disagreement fails the test even if the test ignores the
// return value.
class FrameDecodingTest : public ::testing::Test {
  protected:
    // Direction is found by comparing the frame's hardware addresses with the global
    // StationAddress, so it has to be in place before a test decodes anything. StationAddressKnown
    // and the station IP addresses are not set here; a test that changes those has to put them
    // back.
    void SetUp() override { std::memcpy(StationAddress, testing::kStationMac.data(), 6); }

    // Decodes down to the transport layer through the layer chain; false when
    // any layer drops the frame. Every frame also goes through the one-pass
    // decoder of the dispatch path, which must agree with the chain.
    static bool DecodeTransport(const std::vector<std::uint8_t>& frame, TransportRecord& out) {
        // True when the layer chain decodes the frame down to TCP or UDP, whoever it belongs to.
        // This is the return value, so a foreign frame can still give true.
        bool chain = false;
        bool dispatched = false;  // what the dispatch path keeps
        EthernetRecord ethernet;
        IpRecord ip;
        // Set before decoding because the comparison below reads the protocol even when the
        // Ethernet or IP layer has already dropped the frame.
        ip.protocol = ProtoOther;
        if (DecodeEthernet(frame.data(), static_cast<int>(frame.size()), ethernet) == 0 &&
            DecodeIp(ethernet, ip) == 0) {
            if (ip.protocol == ProtoTcp) chain = DecodeTcp(ip, out) == 0;
            if (ip.protocol == ProtoUdp) chain = DecodeUdp(ip, out) == 0;
            // The chain decodes traffic between other hosts too, while the dispatch path drops it.
            // Without the Foreign test, such a frame would be reported as a disagreement between
            // the two decoders.
            dispatched = chain && ip.direction != Foreign;
        }
        // Runs while the Ethernet and IP records are still alive, since the chain's data pointer
        // leads into them.
        ExpectOnePassAgrees(frame, dispatched, out, ip.protocol);
        // The record points into the chain's own copy, which ends here: the
        // data is kept for the test, as the caller's frame is gone too.
        static std::deque<std::vector<std::uint8_t>> kept;
        if (chain) {
            // A deque does not move its existing elements when it grows at the end, so records
            // handed out by earlier calls keep valid data pointers. The store is static and lasts
            // for the whole test run.
            kept.emplace_back(out.data, out.data + out.dataLength);
            out.data = kept.back().data();
        }
        return chain;
    }

    // Returns void because gtest's ASSERT macros need that. A failed ASSERT ends only this helper,
    // not the test that called it, so a caller that loops over many frames has to ask
    // HasFatalFailure itself.
    static void ExpectOnePassAgrees(const std::vector<std::uint8_t>& frame, bool dispatched,
                                    const TransportRecord& chain, ProtocolCode protocol) {
        TransportRecord direct;
        ProtocolCode directProtocol = ProtoOther;
        // The namespace has to be spelled out: inside the class the plain name finds the fixture's
        // own DecodeTransport, which has other parameters.
        bool kept = vellox::DecodeTransport(frame.data(), static_cast<int>(frame.size()), direct,
                                            directProtocol) == 0;
        ASSERT_EQ(kept, dispatched);
        // Both paths dropped the frame, so the records hold nothing worth comparing.
        if (!kept) return;
        EXPECT_EQ(directProtocol, protocol);
        EXPECT_EQ(direct.direction, chain.direction);
        EXPECT_EQ(direct.sourceAddress, chain.sourceAddress);
        EXPECT_EQ(direct.destinationAddress, chain.destinationAddress);
        EXPECT_EQ(direct.sourcePort, chain.sourcePort);
        EXPECT_EQ(direct.destinationPort, chain.destinationPort);
        EXPECT_EQ(direct.tcpFlags, chain.tcpFlags);
        // Has to be an ASSERT: std::equal below takes its length from the direct record alone and
        // would read past the chain's data if that were shorter.
        ASSERT_EQ(direct.dataLength, chain.dataLength);
        EXPECT_TRUE(std::equal(direct.data, direct.data + direct.dataLength, chain.data));
    }
};

TEST_F(FrameDecodingTest, EthernetNeedsFourteenBytes) {
    std::vector<std::uint8_t> frame = BuildFrame(FrameSpec{});
    EthernetRecord ethernet;
    // The buffer really holds a longer frame; what is tested is that the length argument is
    // obeyed, one byte short of the 14-byte header. Null and negative lengths must give the same
    // -1.
    EXPECT_EQ(DecodeEthernet(frame.data(), 13, ethernet), -1);
    EXPECT_EQ(DecodeEthernet(nullptr, 0, ethernet), -1);
    EXPECT_EQ(DecodeEthernet(frame.data(), -5, ethernet), -1);

    // A bare header is a valid Ethernet frame with an empty payload. The refusal comes one layer
    // later, when DecodeIp finds no room for an IP header.
    ASSERT_EQ(DecodeEthernet(frame.data(), 14, ethernet), 0);
    EXPECT_EQ(ethernet.payloadLength, 0);
    IpRecord ip;
    EXPECT_EQ(DecodeIp(ethernet, ip), -1);
}

// The rows fix two choices that are easy to break. A frame from the station to itself counts as
// Outgoing, so the source address outweighs the destination, and a broadcast is Foreign although
// the station receives it. The frame type has no influence on the direction.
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
        {testing::kStationMac, testing::kPeerMac, 0x86DD, Incoming, KindIpv6},
        {testing::kStationMac, testing::kPeerMac, 0x88CC, Incoming, KindOther},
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
        // On the wire the destination comes first (bytes 0 to 5) and the source second (bytes 6 to
        // 11); these two checks would catch a swap.
        EXPECT_EQ(0, std::memcmp(ethernet.sourceAddress, c.source.data(), 6));
        EXPECT_EQ(0, std::memcmp(ethernet.destinationAddress, c.destination.data(), 6));
    }
}

TEST_F(FrameDecodingTest, VlanTagsAreSkipped) {
    struct Case {
        std::vector<std::uint16_t> tags;
        FrameKind kind;
        // Each tag that is skipped moves the payload by 4 bytes: 14 with none, 18 with one, 22
        // with two. In the row with three tags the offset stays at 22, because decoding stops in
        // front of the third.
        int payloadOffset;
    } cases[] = {
        {{}, KindIp, 14},
        {{0x8100}, KindIp, 18},
        {{0x88A8, 0x8100}, KindIp, 22},
        {{0x8100, 0x8100}, KindIp, 22},
        {{0x88A8, 0x8100, 0x8100}, KindOther, 22},  // a third tag is not looked behind
    };
    for (const Case& c : cases) {
        for (bool ipv6 : {false, true}) {
            FrameSpec spec;
            if (ipv6) spec.Ipv6();
            spec.Tags(c.tags).Text("tagged");
            std::vector<std::uint8_t> frame = BuildFrame(spec);
            EthernetRecord ethernet;
            ASSERT_EQ(DecodeEthernet(frame.data(), static_cast<int>(frame.size()), ethernet), 0);
            // The table names the kinds for IPv4. For the IPv6 round only KindIp is translated; a
            // frame with too many tags stays KindOther whatever lies behind them.
            const FrameKind expected = ipv6 && c.kind == KindIp ? KindIpv6 : c.kind;
            EXPECT_EQ(ethernet.frameKind, expected) << c.tags.size() << " tags";
            EXPECT_EQ(ethernet.payloadLength, static_cast<int>(frame.size()) - c.payloadOffset);
            TransportRecord r;
            EXPECT_EQ(DecodeTransport(frame, r), expected != KindOther);
            if (expected != KindOther) EXPECT_EQ(r.dataLength, 6);
        }
    }
    // A tag cut off by the end of the frame leaves nothing to decode.
    FrameSpec spec;
    // With one tag the link header is 18 bytes long. Cutting at 16 leaves the tag's first two
    // bytes but not the type that follows them, so the kind cannot be known. The Ethernet layer
    // still succeeds and reports KindOther.
    std::vector<std::uint8_t> frame = BuildFrame(spec.Tags({0x8100}));
    EthernetRecord ethernet;
    ASSERT_EQ(DecodeEthernet(frame.data(), 16, ethernet), 0);
    EXPECT_EQ(ethernet.frameKind, KindOther);
}

TEST_F(FrameDecodingTest, Ipv6HeadersAreWalkedToTheTransport) {
    struct Case {
        const char* name;
        // Each entry is a header number and its size in bytes. The walk passes 0, 43, 60 and an
        // unfragmented 44; 51 and 59 end it before a transport header is reached, so those frames
        // do not decode.
        std::vector<testing::ExtensionHeader> headers;
        bool decodes;
    } cases[] = {
        {"none", {}, true},
        {"hop-by-hop", {{0, 8}}, true},
        {"hop-by-hop, routing, destination options", {{0, 8}, {43, 24}, {60, 16}}, true},
        {"zero-length options (8 bytes each)", {{60, 8}, {60, 8}, {60, 8}}, true},
        {"atomic fragment", {{44, 8}}, true},  // offset 0, no more: the whole datagram
        {"authentication header ends the walk", {{51, 8}}, false},
        {"no next header", {{59, 8}}, false},
    };
    for (const Case& c : cases) {
        FrameSpec spec;
        spec.Ipv6().Text("NetBus 1.70\r");
        spec.extensionHeaders = c.headers;
        std::vector<std::uint8_t> frame = BuildFrame(spec);
        TransportRecord r;
        ASSERT_EQ(DecodeTransport(frame, r), c.decodes) << c.name;
        if (!c.decodes) continue;
        EXPECT_EQ(r.sourceAddress.Text(), "2001:db8::7") << c.name;
        EXPECT_EQ(r.destinationAddress.Text(), "2001:db8::1") << c.name;
        EXPECT_EQ(r.sourcePort, 1031);
        EXPECT_EQ(r.destinationPort, 139);
        ASSERT_EQ(r.dataLength, 12) << c.name;
        EXPECT_EQ(std::memcmp(r.data, "NetBus 1.70\r", 12), 0);
    }

    // The payload length ends the datagram: pad bytes behind it are not data,
    // and a length beyond the frame is cut at the frame's end.
    FrameSpec spec;
    spec.Ipv6().Flags(0x10);
    // The headers take 14 + 40 + 20 = 74 bytes, so padding to 90 adds 16 bytes. If the decoder
    // went by the frame's size instead of the payload length, these would show up as data.
    spec.minimumFrameSize = 90;
    TransportRecord r;
    ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r));
    EXPECT_EQ(r.dataLength, 0);
    spec.minimumFrameSize = 0;
    spec.Text("abc");
    spec.totalLengthAdjust = 300;
    ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r));
    EXPECT_EQ(r.dataLength, 3);

    // Chains that run past the datagram are dropped: a header length beyond
    // it, or the datagram ending inside a header.
    spec = FrameSpec{};
    spec.Ipv6().Text("x");
    spec.extensionHeaders = {{0, 8}};
    std::vector<std::uint8_t> frame = BuildFrame(spec);
    // The second byte of an extension header gives its length in units of 8 bytes, not counting
    // the first unit: (200 + 1) * 8 = 1608.
    frame[14 + 40 + 1] = 200;  // hop-by-hop claims 1608 bytes
    EXPECT_FALSE(DecodeTransport(frame, r));
    frame = BuildFrame(spec);
    // Bytes 4 and 5 of the IPv6 header hold the payload length. With a value of 1 the datagram
    // ends before the hop-by-hop header's length byte, though the frame still holds it; the
    // decoder has to go by the datagram's end.
    frame[14 + 4] = 0;
    frame[14 + 5] = 1;  // payload length 1: the hop-by-hop header is cut
    EXPECT_FALSE(DecodeTransport(frame, r));
    // A version other than 6 behind type 0x86DD.
    frame = BuildFrame(spec);
    // Puts version 4 in the high half of the first byte while the Ethernet type still says IPv6.
    frame[14] = 0x40;
    EXPECT_FALSE(DecodeTransport(frame, r));
}

TEST_F(FrameDecodingTest, OtherLinkTypesFindTheSameDatagram) {
    FrameSpec spec;
    spec.Text("NetBus 1.70\r");
    const std::vector<std::uint8_t> ethernet = BuildFrame(spec);
    FrameSpec tagged6 = spec;
    // The tag makes sure that reframing starts from the datagram itself and not from a fixed
    // offset of 14.
    tagged6.Ipv6().Tags({0x8100});
    const std::vector<std::uint8_t> ethernet6 = BuildFrame(tagged6);
    struct Case {
        const char* name;
        LinkType link;
        std::vector<std::uint8_t> frame;
        // Foreign here means that the frame must be dropped. In the cooked rows the direction
        // comes from the packet type in the header, Reframe's last argument: 0 is to this host, 4
        // outgoing, 1 broadcast, 3 another host. A raw capture has no link header, so with no
        // station IP addresses set it cannot be assigned to the station.
        Direction direction;
    } cases[] = {
        {"cooked, to this host", LinkType::LinuxCooked, testing::Reframe(ethernet, 1, 0), Incoming},
        {"cooked, outgoing", LinkType::LinuxCooked, testing::Reframe(ethernet, 1, 4), Outgoing},
        {"cooked, other host", LinkType::LinuxCooked, testing::Reframe(ethernet, 1, 3), Foreign},
        {"cooked, broadcast", LinkType::LinuxCooked, testing::Reframe(ethernet, 1, 1), Foreign},
        {"cooked v2, to this host", LinkType::LinuxCooked2, testing::Reframe(ethernet6, 2, 0),
         Incoming},
        {"cooked v2, outgoing", LinkType::LinuxCooked2, testing::Reframe(ethernet, 2, 4), Outgoing},
        {"raw IPv4", LinkType::RawIp, testing::Reframe(ethernet, 0, 0), Foreign},
        {"raw IPv6", LinkType::RawIp, testing::Reframe(ethernet6, 0, 0), Foreign},
    };
    for (const Case& c : cases) {
        TransportRecord r;
        ProtocolCode protocol;
        FragmentPiece fragment;
        const int result = DecodeFrame(c.frame.data(), static_cast<int>(c.frame.size()), c.link, r,
                                       protocol, fragment);
        if (c.direction == Foreign) {
            EXPECT_EQ(result, kDecodeDropped) << c.name;
            continue;
        }
        ASSERT_EQ(result, kDecodedTransport) << c.name;
        EXPECT_EQ(r.direction, c.direction) << c.name;
        EXPECT_EQ(r.dataLength, 12) << c.name;
        EXPECT_EQ(r.sourcePort, 1031) << c.name;
    }

    // Station IP addresses name the direction where the link layer cannot:
    // raw captures, and Ethernet without a known hardware address.
    SetStationIpAddresses({testing::Addr(10, 0, 0, 1), testing::Addr6(1)});
    // Switches off the comparison of hardware addresses although StationAddress still holds one,
    // so that Ethernet frames too must get their direction from the IP addresses set above.
    StationAddressKnown = false;
    struct DirectionCase {
        LinkType link;
        std::vector<std::uint8_t> frame;
        Direction direction;
    } byAddress[] = {
        {LinkType::RawIp, testing::Reframe(ethernet, 0, 0), Incoming},
        {LinkType::RawIp, testing::Reframe(ethernet6, 0, 0), Incoming},
        {LinkType::RawIp, testing::Reframe(BuildFrame(FrameSpec(spec).Outgoing()), 0, 0), Outgoing},
        {LinkType::Ethernet, ethernet, Incoming},
        {LinkType::Ethernet, BuildFrame(FrameSpec(tagged6).Outgoing()), Outgoing},
        // The cooked header's own word wins over the addresses.
        {LinkType::LinuxCooked, testing::Reframe(ethernet, 1, 4), Outgoing},
    };
    for (const DirectionCase& c : byAddress) {
        TransportRecord r;
        ProtocolCode protocol;
        FragmentPiece fragment;
        ASSERT_EQ(DecodeFrame(c.frame.data(), static_cast<int>(c.frame.size()), c.link, r, protocol,
                              fragment),
                  kDecodedTransport);
        EXPECT_EQ(r.direction, c.direction);
    }
    // Neither address belongs to the station, so the same kind of datagram that was kept above now
    // has to be dropped.
    FrameSpec strangers = spec;
    strangers.sourceIp = testing::Ip(10, 9, 9, 9);
    strangers.destinationIp = testing::Ip(10, 9, 9, 8);
    std::vector<std::uint8_t> raw = testing::Reframe(BuildFrame(strangers), 0, 0);
    TransportRecord r;
    ProtocolCode protocol;
    FragmentPiece fragment;
    EXPECT_EQ(DecodeFrame(raw.data(), static_cast<int>(raw.size()), LinkType::RawIp, r, protocol,
                          fragment),
              kDecodeDropped);
    // With no hardware address known, a frame to the station's old one
    // between strangers' addresses is not the station's.
    std::vector<std::uint8_t> stale = BuildFrame(strangers);
    EXPECT_EQ(DecodeFrame(stale.data(), static_cast<int>(stale.size()), LinkType::Ethernet, r,
                          protocol, fragment),
              kDecodeDropped);
    // Headers shorter than the link type's own are dropped, never read past.
    for (LinkType link : {LinkType::LinuxCooked, LinkType::LinuxCooked2, LinkType::RawIp}) {
        // 0x45 is a valid first byte of an IPv4 header, so for a raw capture the version check
        // passes and it is the length that has to stop the decoder. The cooked types get a length
        // of 0.
        const std::uint8_t tiny[1] = {0x45};
        EXPECT_EQ(DecodeFrame(tiny, link == LinkType::RawIp ? 1 : 0, link, r, protocol, fragment),
                  kDecodeDropped);
    }
    // Both settings are global and SetUp does not reset them; left as they are, they would change
    // the directions in the tests that follow.
    SetStationIpAddresses({});
    StationAddressKnown = true;
}

// Stops at the IP layer on purpose: ICMP and unknown protocols are decoded there without error and
// merely get their code. It is the transport step that has no use for them.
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
        EXPECT_EQ(ip.sourceAddress, testing::Addr(10, 0, 0, 7));
        EXPECT_EQ(ip.destinationAddress, testing::Addr(10, 0, 0, 1));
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

    // The same record is decoded into again, so flags left over from the segment before (0x14)
    // would be noticed here.
    spec.Flags(0x02).data.clear();
    ASSERT_TRUE(DecodeTransport(BuildFrame(spec), r));
    EXPECT_EQ(r.tcpFlags, 0x02);

    FrameSpec udp;
    udp.Udp().Text("abc");
    // The highest port; it would come out as -1 if the field were read as a signed 16-bit number.
    udp.sourcePort = 65535;
    ASSERT_TRUE(DecodeTransport(BuildFrame(udp), r));
    EXPECT_EQ(r.sourcePort, 65535);
    // The record still held 0x02 from the TCP segment above, so decoding UDP has to clear the
    // flags and not just leave them alone.
    EXPECT_EQ(r.tcpFlags, 0);
    EXPECT_EQ(r.dataLength, 3);
}

// The header lengths come from IHL and the TCP data offset, and the datagram
// ends at its total length.
TEST_F(FrameDecodingTest, HeaderLengthsComeFromTheHeaders) {
    struct Case {
        const char* name;
        // Sizes given to the builder. For example, the padded acknowledgement has 14 + 20 + 20 =
        // 54 bytes of headers and is filled up to 60; the 6 extra bytes must not count as data.
        // The padded UDP frame has 14 + 20 + 8 + 2 = 44 bytes and gets 16 extra ones.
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
        // Rising values make a data start that is off by a few bytes visible in the comparison
        // below; a constant filling would hide it.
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
        // Changes the finished frame in ways that a FrameSpec does not offer; null when the spec
        // alone makes the frame bad. As a plain function pointer it takes only lambdas without
        // captures.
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
             // A header length field of 15 means 60 bytes, while only 40 are left behind the
             // Ethernet header.
             f[14] = 0x4F;
             f.resize(14 + 40);
         }},
        {"total length below the header", spec(),
         [](std::vector<std::uint8_t>& f) {
             // Bytes 16 and 17 of the frame are the IPv4 total length. 19 is one less than the
             // smallest header, so the datagram would end inside it.
             f[16] = 0;
             f[17] = 19;
         }},
        {"later fragment",
         [&] {
             auto s = spec();
             // Offset 0xB9 = 185 units of 8 bytes, so this piece starts at byte 1480 and has no
             // transport header of its own. The next case, 0x2001, has the more-fragments bit set
             // and starts at byte 8.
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
        // In the two TCP cases the spoiled byte holds the header length in its high half, in units
        // of 4 bytes: 0x40 gives 16, below the minimum of 20, and 0xF0 gives 60, more than the
        // segment's 30 bytes.
        if (c.spoil) c.spoil(frame);
        TransportRecord r;
        EXPECT_FALSE(DecodeTransport(frame, r)) << c.name;
    }

    // The first fragment of a split datagram waits for the rest: the dispatch
    // path reassembles it, the stateless decoders drop it.
    FrameSpec first = spec();
    // More-fragments bit with offset 0. The piece has a complete TCP header and would decode well,
    // so the refusal rests on the fragment bit alone.
    first.fragmentField = 0x2000;
    TransportRecord r;
    EXPECT_FALSE(DecodeTransport(BuildFrame(first), r));
}

TEST_F(FrameDecodingTest, NineteenBytesAfterTheIpHeader) {
    // Protocol 0 makes the builder put the 19 bytes right after the IP header.
    FrameSpec spec;
    spec.protocol = 0;
    spec.data.assign(19, 0x55);
    std::vector<std::uint8_t> frame = BuildFrame(spec);
    TransportRecord r;
    // Byte 9 of the IPv4 header is the protocol. As TCP the 19 bytes are one short of the smallest
    // header.
    frame[14 + 9] = 6;
    EXPECT_FALSE(DecodeTransport(frame, r));
    frame[14 + 9] = 17;
    ASSERT_TRUE(DecodeTransport(frame, r));
    // 19 bytes less the 8-byte UDP header. The UDP length field reads 0x5555 here, far more than
    // there is, so the data length has to come from the end of the datagram.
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
    // The cut is made in the Ethernet layer already. The IP total length then claims more than the
    // record holds and is limited like any other length beyond the frame, leaving the record size
    // less 20 bytes of IP and 20 of TCP header.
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
    // Set last, once all checks have passed. While it is false the other fields may be partly
    // filled in and must not be compared.
    bool kept = false;
    ProtocolCode protocol = ProtoOther;
    Direction direction = Foreign;
    std::vector<std::uint8_t> sourceAddress;  // 4 or 16 bytes
    std::vector<std::uint8_t> destinationAddress;
    int sourcePort = 0;
    int destinationPort = 0;
    int tcpFlags = 0;
    std::vector<std::uint8_t> data;
};

// Leaves with kept still false at the first rule the frame breaks, and sets it only when the whole
// segment is known to fit. Each check also guards the reads that come after it, so their order
// matters.
ReferenceSegment ReferenceDecode(const std::vector<std::uint8_t>& f) {
    ReferenceSegment r;
    // Reads a 16-bit number with the high byte first. It does not check bounds; the caller must
    // have made sure that both bytes are there.
    auto word = [&f](std::size_t at) { return f[at] * 256 + f[at + 1]; };
    if (f.size() < 14) return r;  // no Ethernet header
    std::size_t ip = 14;
    int type = word(12);
    // Goes past two tags at most. With a third, type is still a tag number after the loop and the
    // frame fails the test for IPv4 or IPv6 below.
    for (int tags = 0; tags < 2 && (type == 0x8100 || type == 0x88A8); ++tags) {
        if (f.size() < ip + 4) return r;  // a tag cut off
        // ip stands just behind a type field, so the tag's own two bytes come first and the next
        // type follows at ip + 2.
        type = word(ip + 2);
        ip += 4;
    }
    if (type != 0x0800 && type != 0x86DD) return r;  // neither IPv4 nor IPv6
    const bool toStation = std::equal(f.begin(), f.begin() + 6, testing::kStationMac.begin());
    const bool fromStation =
        std::equal(f.begin() + 6, f.begin() + 12, testing::kStationMac.begin());
    if (!toStation && !fromStation) return r;  // foreign traffic
    // The source is looked at first, so a frame from the station to itself is Outgoing, as in the
    // direction test above.
    r.direction = fromStation ? Outgoing : Incoming;

    // The record holds at most kRecordDataSize bytes after the link header.
    const int ipBytes = std::min<int>(static_cast<int>(f.size() - ip), kRecordDataSize);
    std::size_t segment;
    int end;  // of the datagram, counted from ip
    int protocol;
    if (type == 0x0800) {
        if (ipBytes < 20) return r;
        if (f[ip] / 16 != 4) return r;  // version
        const int ihl = (f[ip] % 16) * 4;
        if (ihl < 20 || ihl > ipBytes) return r;
        // The remainder drops the two top bits (reserved and don't-fragment) and keeps
        // more-fragments and the offset. 0x4000 gives 0 and passes; 0x2000 gives 8192 and 0x00B9
        // gives 185, both pieces.
        if (word(ip + 6) % 16384 != 0) return r;  // a fragment: more to come, or a later one
        end = std::min(word(ip + 2), ipBytes);    // total length, or what came
        if (end < ihl) return r;
        protocol = f[ip + 9];
        r.sourceAddress.assign(f.begin() + static_cast<long>(ip) + 12,
                               f.begin() + static_cast<long>(ip) + 16);
        r.destinationAddress.assign(f.begin() + static_cast<long>(ip) + 16,
                                    f.begin() + static_cast<long>(ip) + 20);
        segment = ip + static_cast<std::size_t>(ihl);
    } else {
        if (ipBytes < 40) return r;
        if (f[ip] / 16 != 6) return r;
        // Unlike the IPv4 total length, the IPv6 payload length does not include the 40-byte
        // header, which is added so that end counts from ip in both branches.
        end = std::min(40 + word(ip + 4), ipBytes);
        protocol = f[ip + 6];
        int at = 40;
        bool fragmentSeen = false;
        // Each round moves at forward by at least 8 bytes and never beyond end, so the loop comes
        // to an end for any input. A number not listed here ends the walk and is judged as the
        // transport protocol below.
        while (protocol == 0 || protocol == 43 || protocol == 60 || protocol == 44) {
            // Handled apart because a fragment header is always 8 bytes long and its second byte
            // is reserved, not a length. A second one in the same datagram makes the frame drop
            // out.
            if (protocol == 44) {
                if (fragmentSeen || at + 8 > end) return r;
                fragmentSeen = true;
                // An offset or more to come: a piece. The two reserved bits do not count.
                if ((word(ip + at + 2) & 0xFFF9) != 0) return r;
                protocol = f[ip + at];
                at += 8;
                continue;
            }
            // The next-header and length bytes must lie inside the datagram before they are read;
            // the check after them covers the rest of the header.
            if (at + 2 > end) return r;
            const int length = (f[ip + at + 1] + 1) * 8;
            if (at + length > end) return r;
            protocol = f[ip + at];
            at += length;
        }
        r.sourceAddress.assign(f.begin() + static_cast<long>(ip) + 8,
                               f.begin() + static_cast<long>(ip) + 24);
        r.destinationAddress.assign(f.begin() + static_cast<long>(ip) + 24,
                                    f.begin() + static_cast<long>(ip) + 40);
        segment = ip + static_cast<std::size_t>(at);
    }
    if (protocol != 6 && protocol != 17) return r;

    // What is left of the datagram behind the IP headers. With end = 52 and a 20-byte IPv4 header
    // this is 32: 20 bytes of TCP header and 12 of data. Padding lies beyond end and is not
    // counted.
    const int segmentBytes = end - static_cast<int>(segment - ip);
    int header = 8;
    if (protocol == 6) {
        if (segmentBytes < 20) return r;
        // Byte 12 may be read because at least 20 bytes are known to be there. The high half
        // counts units of 4 bytes, so 5 gives the plain 20-byte header.
        header = (f[segment + 12] / 16) * 4;
        if (header < 20 || header > segmentBytes) return r;
    } else if (segmentBytes < 8) {
        return r;
    }
    r.kept = true;
    r.protocol = protocol == 6 ? ProtoTcp : ProtoUdp;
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
    // The seeds together reach the branches for TCP and UDP, both IP versions, tags, options,
    // extension headers, padding and both directions. Spoiling starts from frames that are nearly
    // right, since purely random bytes would seldom get past the first checks.
    FrameSpec tcp;
    tcp.Text("NetBus 1.70\r");
    FrameSpec udp = tcp;
    udp.protocol = 17;
    FrameSpec tcp6 = tcp;
    tcp6.Ipv6().Tags({0x8100}).extensionHeaders = {{0, 8}, {60, 8}};
    FrameSpec udp6 = udp;
    udp6.Ipv6().Tags({0x88A8, 0x8100}).extensionHeaders = {{43, 16}, {44, 8}};
    FrameSpec withOptions = tcp;
    withOptions.ipOptionBytes = 8;
    withOptions.tcpOptionBytes = 12;
    FrameSpec outgoingPadded = udp;
    outgoingPadded.Outgoing();
    outgoingPadded.data.resize(2);
    outgoingPadded.minimumFrameSize = 60;
    FrameSpec firstFragment = tcp;
    // Dropped as it stands, but kept when a flip happens to clear the more-fragments bit and
    // leaves the rest usable.
    firstFragment.fragmentField = 0x2000;
    const std::vector<std::uint8_t> seeds[] = {
        BuildFrame(tcp),           BuildFrame(udp),
        BuildFrame(withOptions),   BuildFrame(outgoingPadded),
        BuildFrame(firstFragment), BuildFrame(tcp6),
        BuildFrame(udp6)};
    // A fixed start value and unsigned arithmetic that wraps at 32 bits give the same frames in
    // each run, so the round number in a failure message is enough to find the frame again.
    std::uint32_t random = 12345;
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    int kept = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> frame = seeds[round % std::size(seeds)];
        // Counts down to 0 inclusive, so a draw of 0 to 3 overwrites one to four bytes. The same
        // byte may be hit twice.
        for (int flips = next() % 4; flips >= 0; --flips) {
            frame[(next() >> 8) % frame.size()] = static_cast<std::uint8_t>(next() >> 16);
        }
        // About a third of the frames are cut. The + 1 allows the full length as well as 0, so
        // empty frames are tried too. It has to come after the flips, which divide by the frame
        // size.
        if (next() % 3 == 0) frame.resize((next() >> 8) % (frame.size() + 1));
        TransportRecord r;
        // Called for the comparison inside the fixture; the result itself is not needed.
        DecodeTransport(frame, r);
        // An ASSERT that fails in the fixture's helper returns from the helper only, so without
        // this the loop would go on and report the same trouble for thousands of frames.
        if (HasFatalFailure()) return;

        // The chain and the one-pass decoder have already agreed with each other. The reference
        // decoder shows up a mistake that both make alike.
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
        auto bytes = [](const IpAddress& a) {
            // The size is part of the comparison, so an IPv4 address is not taken for an IPv6 one.
            return std::vector<std::uint8_t>(a.bytes(), a.bytes() + a.size());
        };
        ASSERT_EQ(bytes(direct.sourceAddress), expected.sourceAddress) << "round " << round;
        ASSERT_EQ(bytes(direct.destinationAddress), expected.destinationAddress)
            << "round " << round;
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

// The station's unreachable errors give the probe they quote; other ICMP
// messages, errors from outside, errors about another host's datagram and
// quotes too short for the ports are dropped.
TEST_F(FrameDecodingTest, StationsUnreachableErrorsGiveTheQuotedProbe) {
    FrameSpec probe;
    probe.Flags(0x02);
    probe.sourcePort = 40000;
    probe.destinationPort = 81;
    FrameSpec probe6 = probe;
    probe6.Ipv6();
    FrameSpec udp6 = probe6;
    udp6.Udp();
    FrameSpec gre = probe;  // a protocol the station does not speak: nothing after the header
    gre.protocol = 47;
    FrameSpec gre6 = gre;
    gre6.Ipv6();
    FrameSpec sctp = probe;  // an INIT from port 40000 to 81
    sctp.protocol = 132;
    // The ports come first: 0x9C40 is 40000 and 0x0051 is 81. Eight zero bytes complete the
    // 12-byte common header, and a chunk of type 1 follows.
    sctp.Data({0x9C, 0x40, 0, 81, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 20});
    std::vector<std::uint8_t> foreign = testing::BuildIcmpError(probe, 3, 13, 20);
    foreign[14 + 19] = 9;  // sent to 10.0.0.9, quoting a datagram of 10.0.0.7
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        int result;
        IcmpRefusal refusal;
        // Whether the quote reaches the TCP flags. They are in byte 13 of the TCP header, so a
        // quote of 20 bytes has them and one of 8 bytes, which covers the ports, does not. UDP has
        // none at all.
        bool flagsQuoted;
    } cases[] = {
        {"v4 communication prohibited", testing::BuildIcmpError(probe, 3, 13, 20),
         kDecodedRefusal, RefusalProhibited, true},
        {"v4 host prohibited", testing::BuildIcmpError(probe, 3, 10, 20), kDecodedRefusal,
         RefusalProhibited, true},
        {"v4 port unreachable, 8 bytes", testing::BuildIcmpError(probe, 3, 3, 8),
         kDecodedRefusal, RefusalPortUnreachable, false},
        {"v4 host unreachable", testing::BuildIcmpError(probe, 3, 1, 20), kDecodedRefusal,
         RefusalHostUnreachable, true},
        {"v4 protocol unreachable", testing::BuildIcmpError(gre, 3, 2, 0), kDecodedRefusal,
         RefusalProtocolUnreachable, false},
        {"v6 unknown next header", testing::BuildIcmpError(gre6, 4, 1, 0), kDecodedRefusal,
         RefusalProtocolUnreachable, false},
        {"v4 SCTP protocol unreachable", testing::BuildIcmpError(sctp, 3, 2, 16),
         kDecodedRefusal, RefusalProtocolUnreachable, false},
        {"v6 other parameter problem", testing::BuildIcmpError(gre6, 4, 0, 0), kDecodeDropped,
         RefusalNone, false},
        {"v4 port unreachable, GRE", testing::BuildIcmpError(gre, 3, 3, 0), kDecodeDropped,
         RefusalNone, false},
        {"v6 prohibited", testing::BuildIcmpError(probe6, 1, 1, 20), kDecodedRefusal,
         RefusalProhibited, true},
        {"v6 address unreachable", testing::BuildIcmpError(probe6, 1, 3, 20),
         kDecodedRefusal, RefusalHostUnreachable, true},
        {"v6 port unreachable, UDP", testing::BuildIcmpError(udp6, 1, 4, 8), kDecodedRefusal,
         RefusalPortUnreachable, false},
        {"v4 fragmentation needed", testing::BuildIcmpError(probe, 3, 4, 20), kDecodeDropped,
         RefusalNone, false},
        {"v4 time exceeded", testing::BuildIcmpError(probe, 11, 0, 20), kDecodeDropped,
         RefusalNone, false},
        {"v6 packet too big", testing::BuildIcmpError(probe6, 2, 0, 20), kDecodeDropped,
         RefusalNone, false},
        {"v4 echo reply", testing::BuildIcmpError(probe, 0, 3, 20),
         kDecodeDropped, RefusalNone, false},
        {"ports cut off", testing::BuildIcmpError(probe, 3, 13, 3), kDecodeDropped, RefusalNone,
         false},
        {"about another host's datagram", foreign,
         kDecodeDropped, RefusalNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportRecord out{};
        ProtocolCode protocol = ProtoOther;
        FragmentPiece fragment;
        ASSERT_EQ(DecodeFrame(c.frame.data(), static_cast<int>(c.frame.size()),
                              LinkType::Ethernet, out, protocol, fragment),
                  c.result);
        // Nothing more is expected of a frame that was dropped, so its record is not looked at.
        if (c.result != kDecodedRefusal) continue;
        EXPECT_EQ(protocol, ProtoIcmp);
        // The direction is that of the error, which leaves the station, while the addresses and
        // ports checked below are those of the quoted probe: the peer is the source and the
        // station the destination.
        EXPECT_EQ(out.direction, Outgoing);
        EXPECT_EQ(out.refusal, c.refusal);
        EXPECT_EQ(out.flagsQuoted, c.flagsQuoted);
        EXPECT_EQ(out.tcpFlags, c.flagsQuoted ? 0x02 : 0);
        // A refused protocol has no ports to tell, SCTP aside.
        const bool ports = c.refusal != RefusalProtocolUnreachable || out.quotedProtocol == 132;
        EXPECT_EQ(out.sourcePort, ports ? 40000 : 0);
        EXPECT_EQ(out.destinationPort, ports ? 81 : 0);
        // The high byte of the Ethernet type tells the versions apart: 0x86 for 0x86DD, 0x08 for
        // 0x0800.
        const bool v6 = c.frame[12] == 0x86;
        EXPECT_EQ(out.sourceAddress, v6 ? testing::Addr6(7) : testing::Addr(10, 0, 0, 7));
        EXPECT_EQ(out.destinationAddress, v6 ? testing::Addr6(1) : testing::Addr(10, 0, 0, 1));
        // Finds the protocol byte inside the quote. For IPv4 the outer header and the ICMP header
        // take 20 + 8 bytes and the protocol is byte 9 of the quoted header; for IPv6 they take 40
        // + 8 and the next header is byte 6.
        EXPECT_EQ(out.quotedProtocol, c.frame[14 + (v6 ? 48 + 6 : 28 + 9)]);
    }
    // The station's SCTP ABORT is a refusal of the packet it answers; its other
    // SCTP packets are not.
    for (std::uint8_t chunk : {6, 2}) {
        SCOPED_TRACE(int(chunk));
        FrameSpec abort = probe;
        abort.protocol = 132;
        // The station answers, so its port 81 comes first and the peer's 40000 second. The chunk
        // type is byte 12, right after the common header.
        abort.Data({0, 81, 0x9C, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, chunk, 0, 0, 4});
        abort.Outgoing();
        const std::vector<std::uint8_t> frame = BuildFrame(abort);
        TransportRecord out{};
        ProtocolCode protocol = ProtoOther;
        FragmentPiece fragment;
        const int result = DecodeFrame(frame.data(), static_cast<int>(frame.size()),
                                       LinkType::Ethernet, out, protocol, fragment);
        ASSERT_EQ(result, chunk == 6 ? kDecodedRefusal : kDecodeDropped);
        if (chunk != 6) continue;
        EXPECT_EQ(out.refusal, RefusalAbort);
        EXPECT_EQ(out.quotedProtocol, 132);
        // Addresses and ports are turned round against the frame: the record describes the packet
        // that was refused, from the peer's port 40000 to the station's port 81, just as it does
        // for the ICMP errors above.
        EXPECT_EQ(out.sourceAddress, testing::Addr(10, 0, 0, 7));
        EXPECT_EQ(out.sourcePort, 40000);
        EXPECT_EQ(out.destinationAddress, testing::Addr(10, 0, 0, 1));
        EXPECT_EQ(out.destinationPort, 81);
    }
    // An error coming in (a peer's about the station's own datagram) is not one.
    FrameSpec outgoing = probe;
    outgoing.Outgoing();
    std::vector<std::uint8_t> incoming = testing::BuildIcmpError(outgoing, 3, 13, 20);
    // Exchanges the destination and source hardware addresses, bytes 0 to 5 with bytes 6 to 11,
    // and leaves the IP and ICMP parts untouched. The refusal code is one that was accepted above,
    // so the direction is what has to make the difference.
    std::swap_ranges(incoming.begin(), incoming.begin() + 6, incoming.begin() + 6);
    TransportRecord out{};
    ProtocolCode protocol = ProtoOther;
    FragmentPiece fragment;
    EXPECT_EQ(DecodeFrame(incoming.data(), static_cast<int>(incoming.size()), LinkType::Ethernet,
                          out, protocol, fragment),
              kDecodeDropped);
}

}  // namespace
}  // namespace vellox
