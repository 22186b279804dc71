// The TCP rules as the dispatcher runs them on whole frames: refused
// connection attempts and the NetBus patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine/FrameDispatch.h"
#include "engine/TcpRules.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;
using testing::Ip;

// Flag bytes of the TCP header: 0x02 is SYN, 0x04 RST and 0x10 ACK, so 0x14 is RST+ACK, the answer
// that refuses a connection.
constexpr std::uint8_t kSyn = 0x02, kSynAck = 0x12, kRst = 0x04, kRstAck = 0x14, kAck = 0x10;

class TcpRulesTest : public ::testing::Test {
  protected:
    // EngineTestServices marks the station address as known but leaves its six bytes alone, so
    // they are filled in here; Fresh() does not touch them either, so once per test is enough.
    void SetUp() override { std::memcpy(StationAddress, testing::kStationMac.data(), 6); }

    void Dispatch(const FrameSpec& spec) {
        std::vector<std::uint8_t> frame = BuildFrame(spec);
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
    }
    // A segment of the peer 10.0.0.<host>:<port> to local port 139, or the station's answer.
    static FrameSpec Segment(std::uint8_t flags, bool fromPeer, std::uint16_t peerPort = 1031,
                             std::uint8_t host = 7) {
        FrameSpec spec;
        spec.sourceIp = Ip(10, 0, 0, host);
        spec.sourcePort = peerPort;
        spec.Flags(flags);
        if (!fromPeer) spec.Outgoing();
        return spec;
    }
    // The port-scan reports so far, as their "Ports:" lines.
    std::vector<std::string> ReportedPorts() const {
        std::vector<std::string> ports;
        for (const std::string& line : target.lines) {
            if (line.rfind("Ports: ", 0) == 0) ports.push_back(line);
        }
        return ports;
    }

    // Starts a case of a table from the program's start state.
    void Fresh() {
        // The old services must be gone before new ones are made: their destructor sets the
        // engine's global pointers to null and would otherwise unhook the new fakes.
        services.reset();
        services.emplace();
        target = {};
    }

    std::optional<testing::EngineTestServices> services{std::in_place};
    testing::RecordingReportTarget target;
};

TEST_F(TcpRulesTest, RefusedConnectionAttemptIsReportedOnce) {
    Dispatch(Segment(kSyn, true));
    EXPECT_EQ(PendingSyns().Size(), 1u);
    Dispatch(Segment(kRstAck, false));
    // One report is five lines: the type is at index 1, the peer at 3 and the ports at 4. A second
    // report starts at 5, which puts its type at 6 and its peer at 8.
    ASSERT_EQ(target.lines.size(), 5u);
    EXPECT_EQ(target.lines[1], "Type of attack: TCP port scanning");
    EXPECT_EQ(target.lines[3], "Hacker IP: 10.0.0.7 ()");
    EXPECT_EQ(target.lines[4], "Ports: 1031->139");
    EXPECT_EQ(target.warnings, 1);
    EXPECT_EQ(target.alerts, 0);
    EXPECT_EQ(PendingSyns().Size(), 0u);
    EXPECT_EQ(LastReportedPeerText(), "10.0.0.7:1031");

    // The same pair again: appended and removed, but the same peer endpoint
    // is not reported twice in a row.
    Dispatch(Segment(kSyn, true));
    Dispatch(Segment(kRstAck, false));
    EXPECT_EQ(target.lines.size(), 5u);
    EXPECT_EQ(PendingSyns().Size(), 0u);
}

TEST_F(TcpRulesTest, PortScanSequences) {
    struct Step {
        std::uint8_t flags;
        bool fromPeer;
        std::uint16_t peerPort = 1031;
        std::uint8_t host = 7;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Local ports that are not reported. With 139 among them the refusal still removes the
        // request, so that case expects no report and nothing pending.
        std::vector<std::string> safePorts;
        // Expected "Ports:" lines in order. Only the last reported endpoint is held back, so when
        // hosts 7, 8 and 7 take turns all three refusals are reported.
        std::vector<std::string> reports;
        // Requests left at the end. Equal requests are kept apart: two SYNs and one refusal leave
        // 2 - 1 = 1. A SYN+ACK or plain reset from the station, or an ACK from the peer, also
        // removes the request, so a refusal after it finds nothing to report. So does 0x54,
        // RST+ACK with ECE, though it is not reported itself.
        std::size_t pendingAfter;
    } cases[] = {
        {"refusal of a safe port", {{kSyn, true}, {kRstAck, false}}, {"21", "139"}, {}, 0},
        {"accepted, then reset", {{kSyn, true}, {kSynAck, false}, {kRstAck, false}}, {}, {}, 0},
        // A request is SYN without ACK, RST and FIN, whatever else is set.
        {"SYN with ECE and CWR (ECN connect)",
         {{0xC2, true}, {kRstAck, false}},
         {},
         {"Ports: 1031->139"},
         0},
        {"SYN with ECE", {{0x42, true}, {kRstAck, false}}, {}, {"Ports: 1031->139"}, 0},
        {"SYN with PSH and URG", {{0x2A, true}, {kRstAck, false}}, {}, {"Ports: 1031->139"}, 0},
        {"SYN+ACK from the peer", {{kSynAck, true}, {kRstAck, false}}, {}, {}, 0},
        {"SYN+RST", {{0x06, true}, {kRstAck, false}}, {}, {}, 0},
        {"SYN+FIN", {{0x03, true}, {kRstAck, false}}, {}, {}, 0},
        {"refusal with ECE is no refusal", {{kSyn, true}, {0x54, false}}, {}, {}, 0},
        {"plain reset only removes", {{kSyn, true}, {kRst, false}, {kRstAck, false}}, {}, {}, 0},
        {"peer goes on talking", {{kSyn, true}, {kAck, true}, {kRstAck, false}}, {}, {}, 0},
        {"no request before the refusal", {{kRstAck, false}}, {}, {}, 0},
        {"request sent by the station", {{kSyn, false}, {kRstAck, true}}, {}, {}, 0},
        {"unanswered requests stay", {{kSyn, true}, {kSyn, true, 1032}}, {}, {}, 2},
        {"new source port per probe",
         {{kSyn, true, 1031}, {kRstAck, false, 1031}, {kSyn, true, 1032}, {kRstAck, false, 1032}},
         {},
         {"Ports: 1031->139", "Ports: 1032->139"},
         0},
        {"two peers taking turns",
         {{kSyn, true},
          {kRstAck, false},
          {kSyn, true, 1031, 8},
          {kRstAck, false, 1031, 8},
          {kSyn, true},
          {kRstAck, false}},
         {},
         {"Ports: 1031->139", "Ports: 1031->139", "Ports: 1031->139"},
         0},
        {"duplicate request, one refusal",
         {{kSyn, true}, {kSyn, true}, {kRstAck, false}},
         {},
         {"Ports: 1031->139"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before SetSafePorts, because it makes new settings and would throw the ports away.
        Fresh();
        services->SetSafePorts(c.safePorts);
        for (const Step& step : c.steps)
            Dispatch(Segment(step.flags, step.fromPeer, step.peerPort, step.host));
        EXPECT_EQ(ReportedPorts(), c.reports);
        EXPECT_EQ(PendingSyns().Size(), c.pendingAfter);
        if (c.reports.empty()) {
            // The remembered peer must still be at its start value: a refusal that is not reported
            // must not be stored as the last one either.
            EXPECT_EQ(LastReportedPeerText(), "INITIALIZED");
        }
    }
}

TEST_F(TcpRulesTest, NetBusPatterns) {
    // Twelve bytes, placed at offset 16 below, so they end at 28. The 31-byte case holds them
    // whole and still expects no report: the length of the data counts as well as the pattern.
    const std::vector<std::uint8_t> patternA = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7,
                                                0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
    // Eight bytes, placed at offset 8, so 16 bytes of data are the least that hold them; the
    // 15-byte case has room for the first seven only.
    const std::vector<std::uint8_t> patternB = {0x05, 0x00, 0x41, 0x0C, 0x6B, 0x1F, 0x5D, 0x28};
    auto with = [](std::size_t size,
                   std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> parts) {
        // Filler with the parts copied over it. The copy checks no bounds, so offset plus part
        // length must not exceed size, as in 8 + 8 = 16.
        std::vector<std::uint8_t> data(size, 0x20);
        for (auto& [offset, bytes] : parts)
            std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
        return data;
    };
    // strlen leaves out the closing zero, so the lengths in the case names count just the
    // characters up to and including the carriage return.
    auto text = [](const char* t) { return std::vector<std::uint8_t>(t, t + std::strlen(t)); };

    // The banner cases fix the limits of the 1.x rule: the six letters in this case are enough,
    // five are not, and data of 15 bytes is no longer taken for a banner.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        bool fromStation;
        const char* typeLine;  // nullptr: no report
        // True expects one alert and no warning, false one warning and no alert; not looked at
        // when typeLine is null.
        bool infected;
        // Twelve option bytes make the TCP header 32 bytes long, so the banner is found only if
        // the header's own length is honoured.
        int tcpOptions = 0;
        int minimumFrame = 0;
    } cases[] = {
        {"1.x banner from the station", text("NetBus 1.7.0\r"), true,
         "Type of attack: Attention! NetBus 1.x intrusion", true},
        {"1.x banner to the station", text("NetBus 1.7.0\r"), false,
         "Type of attack: Attention! NetBus 1.x intrusion", true},
        {"six letters only", text("NetBus"), false,
         "Type of attack: Attention! NetBus 1.x intrusion", true},
        {"banner behind TCP timestamps", text("NetBus 1.70\r"), true,
         "Type of attack: Attention! NetBus 1.x intrusion", true, 12},
        {"short banner in a padded frame", text("NetBus\r"), true,
         "Type of attack: Attention! NetBus 1.x intrusion", true, 0, 60},
        {"13 bytes", text("NetBus 1.70a\r"), true,
         "Type of attack: Attention! NetBus 1.x intrusion", true},
        {"14 bytes, the longest banner", text("NetBus 1.70 a\r"), true,
         "Type of attack: Attention! NetBus 1.x intrusion", true},
        {"15 bytes", text("NetBus 1.70 ab\r"), true, nullptr, false},
        {"five letters", text("NetBu"), true, nullptr, false},
        {"other case", text("NETBUS 1.70\r"), true, nullptr, false},
        {"2.0 Pro, both patterns", with(32, {{16, patternA}, {8, patternB}}), false,
         "Type of attack: Attention! NetBus 2.0 Pro intrusion", false},
        {"2.0 Pro, pattern B", with(16, {{8, patternB}}), true,
         "Type of attack: Attention! NetBus 2.0 Pro intrusion", true},
        {"pattern A in 31 bytes", with(31, {{16, patternA}}), false, nullptr, false},
        {"pattern B in 15 bytes",
         with(15, {{8, std::vector<std::uint8_t>(patternB.begin(), patternB.begin() + 7)}}), false,
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // 0x10 with 0x08 is PSH+ACK. Without SYN or RST the port-scan rule has nothing to report,
        // so the lines recorded come from the NetBus rule.
        FrameSpec spec = Segment(kAck | 0x08, !c.fromStation);
        spec.data = c.data;
        spec.tcpOptionBytes = c.tcpOptions;
        spec.minimumFrameSize = c.minimumFrame;
        Dispatch(spec);
        if (c.typeLine == nullptr) {
            EXPECT_TRUE(target.lines.empty());
            continue;
        }
        ASSERT_EQ(target.lines.size(), 5u);
        EXPECT_EQ(target.lines[1], c.typeLine);
        // The peer is named even when the station sent the banner.
        EXPECT_EQ(target.lines[3], "Hacker IP: 10.0.0.7 ()");
        EXPECT_EQ(target.alerts, c.infected ? 1 : 0);
        EXPECT_EQ(target.warnings, c.infected ? 0 : 1);
    }
}

// Unlike port scans, NetBus reports are not held back for a peer that was just reported: the same
// segment sent twice gives two alerts.
TEST_F(TcpRulesTest, NetBusIsReportedForEverySegment) {
    FrameSpec spec = Segment(0x18, false).Text("NetBus 1.70\r");
    Dispatch(spec);
    Dispatch(spec);
    EXPECT_EQ(target.alerts, 2);
}

// The port-scan rule runs before the NetBus rule on the same segment.
TEST_F(TcpRulesTest, PortScanRuleComesFirst) {
    Dispatch(Segment(kSyn, true));
    Dispatch(Segment(kRstAck, false).Text("NetBus"));
    // The refusal carries data and meets both rules, so two reports are made, the port scan at 0
    // to 4 and NetBus at 5 to 9.
    ASSERT_EQ(target.lines.size(), 10u);
    EXPECT_EQ(target.lines[1], "Type of attack: TCP port scanning");
    EXPECT_EQ(target.lines[6], "Type of attack: Attention! NetBus 1.x intrusion");
}

// The same rules over IPv6 (with extension headers) and behind VLAN tags;
// an IPv6 peer is never taken for an IPv4 one with the same port.
TEST_F(TcpRulesTest, Ipv6AndTaggedFramesMeetTheSameRules) {
    auto v6 = [](std::uint8_t flags, bool fromPeer) {
        FrameSpec spec = Segment(flags, true);
        spec.Ipv6();
        spec.extensionHeaders = {{0, 8}, {60, 16}};  // hop-by-hop, destination options
        if (!fromPeer) spec.Outgoing();
        return spec;
    };
    Dispatch(v6(kSyn, true));
    Dispatch(Segment(kSyn, true));
    // Both requests go from port 1031 to port 139, so two entries show that the address is part of
    // the match too.
    EXPECT_EQ(PendingSyns().Size(), 2u);
    Dispatch(v6(kRstAck, false));
    ASSERT_EQ(target.lines.size(), 5u);
    EXPECT_EQ(target.lines[3], "Hacker IP: 2001:db8::7 ()");
    EXPECT_EQ(target.lines[4], "Ports: 1031->139");
    EXPECT_EQ(LastReportedPeerText(), "[2001:db8::7]:1031");
    // The IPv4 peer's request is still pending and its refusal is reported.
    Dispatch(Segment(kRstAck, false).Tags({0x88A8, 0x8100}));
    ASSERT_EQ(target.lines.size(), 10u);
    EXPECT_EQ(target.lines[8], "Hacker IP: 10.0.0.7 ()");
    EXPECT_EQ(PendingSyns().Size(), 0u);

    // NetBus 1.x banner over IPv6 behind one tag, sent by the station.
    target = {};
    FrameSpec banner = v6(0x18, false);
    banner.Tags({0x8100}).Text("NetBus 1.70\r");
    Dispatch(banner);
    ASSERT_EQ(target.lines.size(), 5u);
    EXPECT_EQ(target.lines[1], "Type of attack: Attention! NetBus 1.x intrusion");
    EXPECT_EQ(target.lines[3], "Hacker IP: 2001:db8::7 ()");
    EXPECT_EQ(target.alerts, 1);
}

TEST_F(TcpRulesTest, DispatchCountsEveryFrameAndChecksOnlyStationTraffic) {
    struct Case {
        const char* name;
        FrameSpec spec;
        int cutTo = -1;  // frame length, when shorter than built
    };
    // The cases below vary this frame. Unchanged it raises an alert, as the end of the test shows,
    // so an empty target means that the variation kept it from the rules.
    auto banner = [] {
        FrameSpec spec;
        spec.Text("NetBus 1.70\r");
        return spec;
    };
    // Of the cut lengths, 13 is one short of an Ethernet header, 14 + 40 + 19 = 73 stops one byte
    // before the end of a 20-byte TCP header, and 16 ends before the EtherType that follows the
    // tag. Two tags are accepted in the test above, three are not.
    Case dropped[] = {
        {"13 bytes", banner(), 13},
        {"between other stations",
         [&] {
             auto s = banner();
             s.destinationMac = testing::kOtherMac;
             return s;
         }()},
        {"broadcast",
         [&] {
             auto s = banner();
             s.destinationMac = testing::kBroadcastMac;
             return s;
         }()},
        {"ARP",
         [&] {
             auto s = banner();
             s.etherType = 0x0806;
             return s;
         }()},
        {"ICMP",
         [&] {
             auto s = banner();
             s.protocol = 1;
             return s;
         }()},
        {"UDP",
         [&] {
             auto s = banner();
             s.Udp();
             return s;
         }()},
        {"later fragment",
         [&] {
             auto s = banner();
             // Offsets count units of 8 bytes, so 3 means byte 24, which is past a 20-byte TCP
             // header: such a fragment has no ports to check.
             s.fragmentField = 3;
             return s;
         }()},
        {"first fragment, waiting for the rest",
         [&] {
             auto s = banner();
             // The more-fragments bit with offset 0: header and banner are here, but the datagram
             // is not complete.
             s.fragmentField = 0x2000;
             return s;
         }()},
        {"IPv6 to another station",
         [&] {
             auto s = banner();
             s.Ipv6().destinationMac = testing::kOtherMac;
             return s;
         }()},
        {"IPv6 payload length beyond the frame cut to nothing", banner().Ipv6(), 14 + 40 + 19},
        {"three VLAN tags", banner().Tags({0x88A8, 0x8100, 0x8100})},
        {"a tag without a payload", banner().Tags({0x8100}), 16},
    };
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        // The counter is global and carries on from case to case, so only its growth is checked.
        std::uint32_t before = PacketsProcessed.load();
        std::vector<std::uint8_t> frame = BuildFrame(c.spec);
        int length = c.cutTo >= 0 ? c.cutTo : static_cast<int>(frame.size());
        DispatchFrame(frame.data(), length, target);
        EXPECT_EQ(PacketsProcessed.load(), before + 1);
        EXPECT_TRUE(target.lines.empty());
    }
    std::uint32_t before = PacketsProcessed.load();
    Dispatch(banner());
    EXPECT_EQ(PacketsProcessed.load(), before + 1);
    EXPECT_EQ(target.alerts, 1);
}

}  // namespace
}  // namespace vellox
