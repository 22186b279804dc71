// Scan tracking: which probes and answers count, the thresholds and the
// window, the records a scan gets, bounded memory under a forged flood, and
// the whole path through DispatchFrame beside the refused-connection rule.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "engine/FrameDispatch.h"
#include "engine/ScanTracker.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::Addr;

std::vector<ScanSummary> recorded;
void Record(const ScanSummary& scan, ReportTarget&) { recorded.push_back(scan); }

constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;

class ScanTrackerTest : public ::testing::Test {
  public:
    void SetUp() override { recorded.clear(); }

    TransportRecord Probe(const IpAddress& peer, int peerPort, const IpAddress& station,
                          int stationPort, std::uint8_t flags) {
        TransportRecord r{};
        r.direction = Incoming;
        r.sourceAddress = peer;
        r.sourcePort = peerPort;
        r.destinationAddress = station;
        r.destinationPort = stationPort;
        r.tcpFlags = flags;
        return r;
    }
    static TransportRecord Answer(const TransportRecord& probe, std::uint8_t flags) {
        TransportRecord r = probe;
        r.direction = Outgoing;
        std::swap(r.sourceAddress, r.destinationAddress);
        std::swap(r.sourcePort, r.destinationPort);
        r.tcpFlags = flags;
        return r;
    }
    // Probes of ports 1 to `count` from one port of the peer, each answered
    // (unless `answer` is 0) at once, `spacingMs` apart.
    void ProbePorts(int count, std::uint8_t probe, std::uint8_t answer,
                    std::int64_t spacingMs = 1) {
        for (int port = 1; port <= count; ++port) {
            TransportRecord p = Probe(peer, 50000, station, port, probe);
            Feed(p, port * spacingMs);
            if (answer != 0) Feed(Answer(p, answer), port * spacingMs);
        }
    }
    void Feed(const TransportRecord& r, std::int64_t atMs) {
        tracker.Expire(atMs, settings, target);
        tracker.Segment(r, atMs, settings, target);
    }

    ScanTracker tracker{&Record};
    ScanSettings settings;
    testing::RecordingReportTarget target;
    const IpAddress peer = Addr(10, 0, 0, 7);
    const IpAddress station = Addr(10, 0, 0, 1);
};

// Requests from a new source port each are a connect scan, whether refused
// or dropped; a scanner that keeps its port, changing it only for its
// retries, is a SYN scan.
TEST_F(ScanTrackerTest, ConnectScanIsToldFromSynScanBySourcePorts) {
    struct Case {
        const char* name;
        bool ownPortEach;  // else one port for the first tries, the next for the retries
        std::uint8_t answer;
        const char* kind;
    };
    for (const Case& c : {Case{"connect, refused", true, std::uint8_t(kRst | kAck), "; connect; "},
                          Case{"connect, dropped", true, 0, "; connect, 20 filtered; "},
                          Case{"SYN, refused", false, std::uint8_t(kRst | kAck), "; SYN; "},
                          Case{"SYN, dropped", false, 0, "; SYN, 20 filtered; "}}) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        tracker.Clear();
        for (int round = 0; round < 2; ++round) {
            for (int port = 1; port <= 20; ++port) {
                const int peerPort = c.ownPortEach ? 40000 + round * 100 + port : 50000 + round;
                const std::int64_t atMs = round * 1000 + port;
                TransportRecord p = Probe(peer, peerPort, station, port, kSyn);
                Feed(p, atMs);
                if (c.answer != 0) Feed(Answer(p, c.answer), atMs);
            }
        }
        tracker.Expire(4100, settings, target);
        tracker.Expire(4100 + settings.windowMs, settings, target);
        ASSERT_FALSE(recorded.empty());
        const ScanSummary& last = recorded.back();
        EXPECT_TRUE(last.ended);
        EXPECT_EQ(last.ports, 20);
        const std::string text = ScanDetailText(last);
        EXPECT_NE(text.find(c.kind), std::string::npos) << text;
    }
}

// Sources that probe the same ports in the same order at the same time (a
// scanner and its decoys) are marked; one that starts the same ports later,
// or another order at the same time, is a scan of its own.
TEST_F(ScanTrackerTest, SourcesInStepAreDecoyOrDistributed) {
    const std::array<int, 6> order = {7, 3, 9, 1, 5, 8};
    const std::array<int, 6> otherOrder = {3, 7, 9, 1, 5, 8};
    const IpAddress decoys[] = {Addr(10, 0, 0, 5), Addr(10, 0, 0, 6), peer};
    const IpAddress late = Addr(10, 0, 0, 20);
    const IpAddress ownOrder = Addr(10, 0, 0, 21);
    auto probe = [&](const IpAddress& from, int port, std::int64_t atMs) {
        TransportRecord p = Probe(from, 50000, station, port, kSyn);
        Feed(p, atMs);
        Feed(Answer(p, kRst | kAck), atMs);
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto atMs = static_cast<std::int64_t>(10 * i + 1);
        for (const IpAddress& from : decoys) probe(from, order[i], atMs);
        probe(ownOrder, otherOrder[i], atMs);
        probe(late, order[i], atMs + 5000);
    }
    tracker.Expire(6000 + settings.windowMs, settings, target);
    std::map<IpAddress, std::string> ended;
    std::map<IpAddress, bool> markedWhileGoingOn;
    for (const ScanSummary& s : recorded) {
        if (s.ended) ended[s.source] = ScanDetailText(s);
        if (!s.ended && s.inStep) markedWhileGoingOn[s.source] = true;
    }
    ASSERT_EQ(ended.size(), 5u);
    for (const IpAddress& from : decoys) {
        EXPECT_NE(ended[from].find("; decoy or distributed, SYN; "), std::string::npos)
            << ended[from];
        // The first found too, as soon as the second joins it, not only at its end.
        EXPECT_TRUE(markedWhileGoingOn[from]) << from.Text();
    }
    for (const IpAddress& from : {late, ownOrder}) {
        EXPECT_EQ(ended[from].find("decoy"), std::string::npos) << ended[from];
    }
}

// Sweeps of one port over the same station addresses in the same order at
// the same time are in step; a sweep in another order, or of another port,
// is not.
TEST_F(ScanTrackerTest, SweepsInStepAreDecoyOrDistributed) {
    const std::array<int, 5> order = {4, 2, 5, 1, 3};  // the stations' last bytes
    const std::array<int, 5> otherOrder = {2, 4, 5, 1, 3};
    const IpAddress decoys[] = {peer, Addr(10, 0, 0, 5), Addr(10, 0, 0, 6)};
    const IpAddress ownOrder = Addr(10, 0, 0, 21);
    const IpAddress otherPort = Addr(10, 0, 0, 22);
    auto probe = [&](const IpAddress& from, int last, int port, std::int64_t atMs) {
        TransportRecord p = Probe(from, 50000, Addr(10, 0, 0, static_cast<std::uint8_t>(last)),
                                  port, kSyn);
        Feed(p, atMs);
        Feed(Answer(p, kRst | kAck), atMs);
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto atMs = static_cast<std::int64_t>(10 * i + 1);
        for (const IpAddress& from : decoys) probe(from, order[i], 445, atMs);
        probe(ownOrder, otherOrder[i], 445, atMs);
        probe(otherPort, order[i], 139, atMs);
    }
    std::map<IpAddress, std::vector<ScanSummary>> bySource;
    for (const ScanSummary& s : recorded) bySource[s.source].push_back(s);
    ASSERT_EQ(bySource.size(), 5u);
    for (const IpAddress& from : decoys) {
        const ScanSummary& last = bySource[from].back();
        EXPECT_TRUE(last.sweep && last.inStep) << ScanDetailText(last);
        EXPECT_NE(ScanDetailText(last).find("; sweep, decoy or distributed, SYN; "),
                  std::string::npos)
            << ScanDetailText(last);
    }
    // The first found: unmarked when found, marked once the second came.
    ASSERT_EQ(bySource[peer].size(), 2u);
    EXPECT_FALSE(bySource[peer][0].inStep);
    for (const IpAddress& from : {ownOrder, otherPort}) {
        EXPECT_FALSE(bySource[from].back().inStep) << ScanDetailText(bySource[from].back());
    }
}

// A firewall that drops: 100 requests without an answer make one record
// once they are three seconds old, and a final one a window after the last.
TEST_F(ScanTrackerTest, UnansweredRequestsAreOneFilteredScan) {
    ProbePorts(100, kSyn, 0);
    // Resent requests are the same probes.
    for (int port = 1; port <= 100; ++port) Feed(Probe(peer, 50000, station, port, kSyn), 1000);
    EXPECT_TRUE(recorded.empty());
    tracker.Expire(3100, settings, target);
    ASSERT_EQ(recorded.size(), 1u);
    const ScanSummary& found = recorded[0];
    EXPECT_EQ(found.source, peer);
    EXPECT_EQ(found.kind, ScanKind::Syn);
    EXPECT_FALSE(found.sweep);
    EXPECT_FALSE(found.ended);
    EXPECT_EQ(found.ports, 100);
    EXPECT_EQ(found.unanswered, 100);
    EXPECT_EQ(found.lowestPort, 1);
    EXPECT_EQ(found.highestPort, 100);
    EXPECT_EQ(found.firstPortCount, 5);
    EXPECT_EQ(found.firstPorts[4], 5);
    ASSERT_EQ(found.stations.size(), 1u);
    EXPECT_EQ(ScanDetailText(found),
              "100 ports 1-100 (1, 2, 3, 4, 5, ...) on 10.0.0.1; SYN, 100 filtered; 100 probes "
              "over 1 s (100.0/s); going on");
    tracker.Expire(3100 + settings.windowMs - 1500, settings, target);
    EXPECT_EQ(recorded.size(), 1u);
    tracker.Expire(3100 + settings.windowMs, settings, target);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(recorded[1].ended);
    EXPECT_EQ(recorded[1].ports, 100);
    EXPECT_EQ(tracker.Scans(), 0u);
}

// Each probe family refused by the station's resets, ten ports each: one
// record of the probes' kind. A segment with ACK and no connection is not
// recorded; the station's reset without ACK tells of it.
TEST_F(ScanTrackerTest, EveryRefusedProbeFamilyIsOneScanOfItsKind) {
    struct Case {
        const char* name;
        std::uint8_t probe;
        std::uint8_t answer;
        ScanKind kind;
    } cases[] = {
        {"SYN", kSyn, kRst | kAck, ScanKind::Syn},
        {"SYN with ECN", kSyn | 0xC0, kRst | kAck, ScanKind::Syn},
        {"FIN", kFin, kRst | kAck, ScanKind::Fin},
        {"NULL", 0, kRst | kAck, ScanKind::Null},
        {"Xmas", kFin | 0x08 | 0x20, kRst | kAck, ScanKind::Xmas},
        {"SYN+FIN", kSyn | kFin, kRst | kAck, ScanKind::OtherFlags},
        {"ACK", kAck, kRst, ScanKind::Ack},
        {"Maimon (FIN+ACK)", kFin | kAck, kRst, ScanKind::Ack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.Clear();
        recorded.clear();
        ProbePorts(10, c.probe, c.answer);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].kind, c.kind);
        EXPECT_EQ(recorded[0].unanswered, 0);
        // The record came at the fifth port; the rest are added to it.
        EXPECT_EQ(recorded[0].ports, 5);
        tracker.Expire(100000, settings, target);
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[1].ports, 10);
        EXPECT_EQ(recorded[1].probes, 10);
    }
}

// A refused SYN scan of every port (nmap -p1-65535) is one scan counting
// all 65,535 ports, however long it runs, as long as it does not pause for
// the window. While it grows (1 ms a port: 65.5 s) its record is updated
// every 10 s: found at the fifth port, updated six times, ended. A scan that
// asks the same ports over and over gets no updates.
TEST_F(ScanTrackerTest, EveryPortOfAWholeScanIsCounted) {
    ProbePorts(65535, kSyn, kRst | kAck);
    tracker.Expire(65535 + settings.windowMs, settings, target);
    ASSERT_EQ(recorded.size(), 8u);
    EXPECT_EQ(recorded[0].ports, 5);
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(recorded[i].ended);
        EXPECT_EQ(recorded[i].recordMs, 5 + i * 10000);
        EXPECT_EQ(recorded[i].ports, 5 + i * 10000);
    }
    EXPECT_TRUE(recorded[7].ended);
    EXPECT_EQ(recorded[7].ports, 65535);
    EXPECT_EQ(recorded[7].lowestPort, 1);
    EXPECT_EQ(recorded[7].highestPort, 65535);
    EXPECT_EQ(recorded[7].probes, 65535);

    recorded.clear();
    const IpAddress again = Addr(10, 0, 0, 8);
    for (int second = 0; second < 30; ++second) {
        for (int port = 1; port <= 5; ++port) {
            const TransportRecord p = Probe(again, 1000 + second, station, port, kSyn);
            Feed(p, 200000 + second * 1000);
            Feed(Answer(p, kRst | kAck), 200000 + second * 1000);
        }
    }
    tracker.Expire(300000, settings, target);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(recorded[1].ended);
    EXPECT_EQ(recorded[1].probes, 150);
}

// What is not a scan: four ports, a single dropped attempt, accepted
// connections, the station's own connections refused by peers, five ports
// spread wider than the window; and five addresses on one port is a sweep.
TEST_F(ScanTrackerTest, ThresholdsWindowAndWhatIsNoScan) {
    struct Case {
        const char* name;
        void (*play)(ScanTrackerTest& t);
        int records;
        bool sweep = false;
    } cases[] = {
        {"four refused ports", [](ScanTrackerTest& t) { t.ProbePorts(4, kSyn, kRst | kAck); }, 0},
        {"one dropped attempt",
         [](ScanTrackerTest& t) { t.Feed(t.Probe(t.peer, 1000, t.station, 80, kSyn), 0); }, 0},
        {"ten accepted connections",
         [](ScanTrackerTest& t) { t.ProbePorts(10, kSyn, kSyn | kAck); }, 0},
        {"the station's requests refused by ten peers' ports",
         [](ScanTrackerTest& t) {
             for (int port = 1; port <= 10; ++port) {
                 TransportRecord out = Answer(t.Probe(t.peer, port, t.station, 40000, 0), kSyn);
                 t.Feed(out, port);
                 TransportRecord refusal = t.Probe(t.peer, port, t.station, 40000, kRst | kAck);
                 t.Feed(refusal, port);
             }
         },
         0},
        {"five ports twenty seconds apart",
         [](ScanTrackerTest& t) { t.ProbePorts(5, kFin, kRst | kAck, 20000); }, 0},
        {"one port on five station addresses",
         [](ScanTrackerTest& t) {
             for (std::uint8_t a = 1; a <= 5; ++a) {
                 TransportRecord p = t.Probe(t.peer, 1000, Addr(10, 0, 0, a), 445, kSyn);
                 t.Feed(p, a);
                 t.Feed(Answer(p, kRst | kAck), a);
             }
         },
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.Clear();
        recorded.clear();
        c.play(*this);
        tracker.Expire(10000, settings, target);  // unanswered requests count by now
        ASSERT_EQ(static_cast<int>(recorded.size()), c.records);
        if (c.records > 0) {
            EXPECT_EQ(recorded[0].sweep, c.sweep);
            EXPECT_EQ(recorded[0].stationCount, 5);
            EXPECT_EQ(recorded[0].ports, 1);
        }
    }
}

// A firewall that rejects with ICMP: the errors quote the probes, which count
// filtered at once and are not counted again when their wait is up; an error
// quoting a probe not seen counts by the flags it quotes, and without them
// (or for a reset) not at all.
TEST_F(ScanTrackerTest, IcmpRejectionsCountFilteredAtOnce) {
    auto reject = [&](const TransportRecord& probe, bool flagsQuoted, std::int64_t atMs) {
        TransportRecord error = probe;
        error.direction = Outgoing;
        error.quotedProtocol = 6;
        error.flagsQuoted = flagsQuoted;
        if (!flagsQuoted) error.tcpFlags = 0;
        error.refusal = RefusalProhibited;
        tracker.Expire(atMs, settings, target);
        tracker.Refusal(error, atMs, settings, target);
    };
    for (int port = 1; port <= 5; ++port) {
        const TransportRecord p = Probe(peer, 50000, station, port, kSyn);
        Feed(p, port);
        reject(p, false, port);
    }
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, ScanKind::Syn);
    EXPECT_EQ(recorded[0].ports, 5);
    EXPECT_EQ(recorded[0].unanswered, 5);
    EXPECT_FALSE(recorded[0].ended);
    tracker.Expire(70000, settings, target);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].probes, 5);
    EXPECT_EQ(recorded[1].unanswered, 5);

    const IpAddress other = Addr(10, 0, 0, 8);
    for (int port = 1; port <= 5; ++port) {
        reject(Probe(other, 50000, station, port, kFin), true, 80000 + port);
    }
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[2].source, other);
    EXPECT_EQ(recorded[2].kind, ScanKind::Fin);

    const IpAddress quiet = Addr(10, 0, 0, 9);
    for (int port = 1; port <= 8; ++port) {
        reject(Probe(quiet, 50000, station, port, kSyn), false, 90000 + port);
        reject(Probe(quiet, 50001, station, port, kRst), true, 90000 + port);
    }
    EXPECT_EQ(recorded.size(), 3u);
}

// UDP probes the station answered with port unreachable are a UDP scan of
// closed ports, with other unreachable errors filtered ones; late answers from
// a service's port to an ephemeral one (a resolver that gave up) are none.
TEST_F(ScanTrackerTest, UdpProbesAnsweredUnreachableAreAUdpScan) {
    auto refuse = [&](const IpAddress& from, int fromPort, int port, IcmpRefusal refusal,
                      std::int64_t atMs) {
        TransportRecord error = Probe(from, fromPort, station, port, 0);
        error.direction = Outgoing;
        error.quotedProtocol = 17;
        error.refusal = refusal;
        tracker.Expire(atMs, settings, target);
        tracker.Refusal(error, atMs, settings, target);
    };
    for (int port = 1; port <= 6; ++port) {
        refuse(peer, 40000, port, port == 6 ? RefusalProhibited : RefusalPortUnreachable, port);
    }
    const IpAddress resolver = Addr(10, 0, 0, 53);
    for (int port = 40001; port <= 40010; ++port) {
        refuse(resolver, 53, port, RefusalPortUnreachable, 10);
    }
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, ScanKind::Udp);
    EXPECT_EQ(recorded[0].ports, 5);
    EXPECT_EQ(recorded[0].unanswered, 0);
    tracker.Expire(70000, settings, target);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(ScanDetailText(recorded[1]),
              "6 ports 1-6 (1, 2, 3, 4, 5, ...) on 10.0.0.1; UDP, 1 filtered; 6 probes over 1 s "
              "(6.0/s); ended");
}

// A forged flood of one request each from 65,536 sources: the table of
// sources stays bounded and a real scanner in its midst is still found.
TEST_F(ScanTrackerTest, ForgedFloodStaysBoundedAndTheScannerIsStillFound) {
    for (std::uint32_t n = 0; n < 65536; ++n) {
        TransportRecord p = Probe(IpAddress::FromV4(0x0B000000u + n), 1000, station, 81, kSyn);
        Feed(p, n / 100);
        Feed(Answer(p, kRst | kAck), n / 100);
        if (n % 10000 == 5000) {
            TransportRecord scan = Probe(peer, 2000, station, 1 + static_cast<int>(n / 10000), kSyn);
            Feed(scan, n / 100);
            Feed(Answer(scan, kRst | kAck), n / 100);
        }
    }
    EXPECT_LE(tracker.Sources(), ScanTracker::kMaxSources);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].source, peer);
}

// A slow scanner one port short of the threshold keeps its count through a
// flood of forged sources of one probe each (four times the table), and its
// next port makes the scan.
TEST_F(ScanTrackerTest, ForgedFloodDoesNotWipeASlowScan) {
    const IpAddress slow = Addr(10, 0, 0, 9);
    auto refused = [&](const IpAddress& from, int port, std::int64_t atMs) {
        TransportRecord p = Probe(from, 2000, station, port, kSyn);
        Feed(p, atMs);
        Feed(Answer(p, kRst | kAck), atMs);
    };
    for (int port = 1; port <= 4; ++port) refused(slow, port, port);
    for (std::uint32_t n = 0; n < 4 * ScanTracker::kMaxSources; ++n) {
        refused(IpAddress::FromV4(0x0B000000u + n), 81, 10 + n / 1000);
    }
    EXPECT_TRUE(recorded.empty());
    refused(slow, 5, 1000);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].source, slow);
    EXPECT_EQ(recorded[0].ports, 5);
}

// Through DispatchFrame: a connect scan still gives one report per refused
// port, and beside them one scan record whose ports line tells the scan.
TEST(ScanRecordTest, ConnectScanGivesItsReportsAndOneScanRecord) {
    testing::EngineTestServices services;
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    testing::RecordingReportTarget target;
    for (int port = 1; port <= 8; ++port) {
        testing::FrameSpec syn;
        syn.Flags(kSyn);
        syn.sourcePort = static_cast<std::uint16_t>(41000 + port);
        syn.destinationPort = static_cast<std::uint16_t>(port);
        testing::FrameSpec reset = syn;
        reset.Flags(kRst | kAck).Outgoing();
        for (const auto& spec : {syn, reset}) {
            auto frame = testing::BuildFrame(spec);
            DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
        }
    }
    std::vector<std::string> types;
    std::vector<std::string> ports;
    for (std::size_t i = 0; i + 4 < target.lines.size(); i += 5) {
        types.push_back(target.lines[i + 1]);
        ports.push_back(target.lines[i + 4]);
    }
    ASSERT_EQ(types.size(), 9u) << ::testing::PrintToString(target.lines);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        if (i == 5) {  // after the fifth refusal
            EXPECT_EQ(types[i], "Type of attack: TCP connect scanning");
            EXPECT_EQ(ports[i],
                      "Ports: 5 ports 1-5 (1, 2, 3, 4, 5) on 10.0.0.1; connect; 5 probes over 1 s "
                      "(5.0/s); going on");
        } else {
            const int port = i < 5 ? i + 1 : i;
            EXPECT_EQ(types[i], "Type of attack: TCP port scanning");
            EXPECT_EQ(ports[i], "Ports: " + std::to_string(41000 + port) + "->" +
                                    std::to_string(port));
        }
    }
}

// Through DispatchFrame: the station's SCTP ABORTs to five ports are an SCTP
// scan of closed ports.
TEST(ScanRecordTest, SctpAbortsAreAnSctpScanRecord) {
    testing::EngineTestServices services;
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    testing::RecordingReportTarget target;
    for (std::uint8_t port = 1; port <= 5; ++port) {
        testing::FrameSpec abort;
        abort.protocol = 132;
        abort.Data({0, port, 0x9C, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 4});
        abort.Outgoing();
        const auto frame = testing::BuildFrame(abort);
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
    }
    ASSERT_EQ(target.lines.size(), 5u) << ::testing::PrintToString(target.lines);
    EXPECT_EQ(target.lines[1], "Type of attack: SCTP port scanning");
    EXPECT_EQ(target.lines[4],
              "Ports: 5 ports 1-5 (1, 2, 3, 4, 5) on 10.0.0.1; SCTP; 5 probes over 1 s (5.0/s); "
              "going on");
}

// Through DispatchFrame: requests rejected by ICMPv6 administratively
// prohibited are a filtered scan, UDP datagrams answered by ICMP port
// unreachable a UDP scan, and datagrams of protocols the station refused
// (ICMP protocol unreachable, ICMPv6 unknown next header) an IP protocol
// scan; none gives a refused connection's report.
TEST(ScanRecordTest, ProbesAnsweredByIcmpErrorsAreOneScanRecord) {
    struct Case {
        bool v6;
        bool udp;
        bool protocols;  // the probes are of protocols 101 to 105
        std::uint8_t type, code;
        const char* kind;
        const char* ports;
    } cases[] = {
        {true, false, false, 1, 1, "Type of attack: TCP SYN scanning",
         "Ports: 5 ports 1-5 (1, 2, 3, 4, 5) on 2001:db8::1; SYN, 5 filtered; 5 probes over 1 s "
         "(5.0/s); going on"},
        {false, true, false, 3, 3, "Type of attack: UDP port scanning",
         "Ports: 5 ports 1-5 (1, 2, 3, 4, 5) on 10.0.0.1; UDP; 5 probes over 1 s (5.0/s); "
         "going on"},
        {false, false, true, 3, 2, "Type of attack: IP protocol scanning",
         "Ports: 5 protocols 101-105 (101, 102, 103, 104, 105) on 10.0.0.1; IP protocol; 5 "
         "probes over 1 s (5.0/s); going on"},
        {true, false, true, 4, 1, "Type of attack: IP protocol scanning",
         "Ports: 5 protocols 101-105 (101, 102, 103, 104, 105) on 2001:db8::1; IP protocol; 5 "
         "probes over 1 s (5.0/s); going on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        testing::EngineTestServices services;
        std::memcpy(StationAddress, testing::kStationMac.data(), 6);
        testing::RecordingReportTarget target;
        for (int port = 1; port <= 5; ++port) {
            testing::FrameSpec probe;
            if (c.v6) probe.Ipv6();
            if (c.udp) probe.Udp().Text("x");
            if (c.protocols) probe.protocol = static_cast<std::uint8_t>(100 + port);
            probe.Flags(kSyn);
            probe.sourcePort = 41000;
            probe.destinationPort = static_cast<std::uint16_t>(port);
            for (const auto& frame : {testing::BuildFrame(probe),
                                      testing::BuildIcmpError(probe, c.type, c.code, 20)}) {
                DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
            }
        }
        ASSERT_EQ(target.lines.size(), 5u) << ::testing::PrintToString(target.lines);
        EXPECT_EQ(target.lines[1], c.kind);
        EXPECT_EQ(target.lines[4], c.ports);
    }
}

}  // namespace
}  // namespace vellox
