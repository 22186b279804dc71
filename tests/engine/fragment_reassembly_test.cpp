// Reassembly of fragmented datagrams: order, duplicates and overlaps as the
// Linux stack treats them, time-outs, bounds, and fragmented scans through
// the whole dispatch path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/FragmentReassembly.h"
#include "engine/FrameDispatch.h"
#include "engine/TcpRules.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::Addr;

// Hand-made pieces of one datagram whose bytes are 0, 1, 2, ... (mod 251).
struct Pieces {
    bool ipv6 = false;
    std::uint32_t id = 7;
    std::uint8_t protocol = 17;
    std::vector<std::uint8_t> whole;

    explicit Pieces(int size, bool v6 = false) : ipv6(v6) {
        for (int i = 0; i < size; ++i) whole.push_back(static_cast<std::uint8_t>(i % 251));
    }
    FragmentPiece Piece(int offset, int length, bool more) const {
        FragmentPiece p;
        p.source = ipv6 ? testing::Addr6(7) : Addr(10, 0, 0, 7);
        p.destination = ipv6 ? testing::Addr6(1) : Addr(10, 0, 0, 1);
        p.identification = id;
        p.protocolNumber = protocol;
        p.ipv6 = ipv6;
        p.direction = Incoming;
        p.offset = offset;
        p.more = more;
        p.bytes = whole.data() + offset;
        p.length = length;
        return p;
    }
};

struct Step {
    int offset;
    int length;
    bool more;
    std::int64_t atMs = 0;
    int fill = -1;  // >= 0: the piece's bytes all have this value instead
};

// Plays the steps; the index of the step that completed the datagram (or -1)
// and the bytes it gave.
int Play(FragmentReassembly& reassembly, const Pieces& pieces, const std::vector<Step>& steps,
         std::vector<std::uint8_t>* bytes = nullptr) {
    std::vector<std::uint8_t> filler;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        FragmentPiece piece = pieces.Piece(s.offset, s.length, s.more);
        if (s.fill >= 0) {
            filler.assign(static_cast<std::size_t>(s.length), static_cast<std::uint8_t>(s.fill));
            piece.bytes = filler.data();
        }
        ReassembledDatagram out;
        if (reassembly.Add(piece, s.atMs, out)) {
            if (bytes) bytes->assign(out.bytes, out.bytes + out.length);
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(FragmentReassemblyTest, PiecesMakeTheDatagramTheWayLinuxDoes) {
    struct Case {
        const char* name;
        bool ipv6;
        std::vector<Step> steps;
        int completesAt;  // step index, -1: never
    } cases[] = {
        {"in order", false, {{0, 16, true}, {16, 16, true}, {32, 8, false}}, 2},
        {"last first, then backwards", false, {{32, 8, false}, {16, 16, true}, {0, 16, true}}, 2},
        {"middle last", true, {{0, 16, true}, {32, 8, false}, {16, 16, true}}, 2},
        {"a duplicate is ignored",
         false,
         {{0, 16, true}, {0, 16, true}, {16, 16, true}, {32, 8, false}},
         3},
        {"a piece within a received run is ignored",
         false,
         {{0, 32, true}, {8, 16, true, 0, 0xEE}, {32, 8, false}},
         2},
        {"a partial overlap voids the datagram",
         false,
         {{0, 24, true}, {16, 16, true}, {32, 8, false}},
         -1},
        {"an overlap voids IPv6 too", true, {{0, 24, true}, {16, 24, false}}, -1},
        {"a second, different end voids it",
         false,
         {{32, 8, false}, {24, 8, false}, {0, 16, true}, {16, 16, true}},
         -1},
        {"a second, later end voids it too",
         false,
         {{24, 8, false}, {32, 8, false}, {0, 24, true}},
         -1},
        // The overlapping piece's bytes never count: the datagram made again
        // from fresh pieces has the original bytes.
        {"after a void the datagram starts afresh",
         false,
         {{0, 16, true}, {8, 16, true, 0, 0xEE}, {0, 16, true}, {16, 8, false}},
         3},
        {"data beyond the end voids it", false, {{16, 8, false}, {24, 8, true}, {0, 16, true}}, -1},
        {"IPv6 drops a middle piece off the 8-byte grid",
         true,
         {{0, 12, true}, {0, 16, true}, {16, 24, false}},
         2},
        {"IPv4 cuts a middle piece back to the grid", false, {{0, 20, true}, {16, 24, false}}, 1},
        {"IPv4 waits 30 s", false, {{0, 16, true, 0}, {16, 24, false, 29999}}, 1},
        {"IPv4 gives up after 30 s", false, {{0, 16, true, 0}, {16, 24, false, 30000}}, -1},
        {"IPv6 waits 60 s", true, {{0, 16, true, 0}, {16, 24, false, 59999}}, 1},
        {"IPv6 gives up after 60 s", true, {{0, 16, true, 0}, {16, 24, false, 60000}}, -1},
        {"beyond 65535 bytes", false, {{65528, 16, false}, {0, 16, true}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FragmentReassembly reassembly;
        Pieces pieces(64, c.ipv6);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(Play(reassembly, pieces, c.steps, &bytes), c.completesAt);
        if (c.completesAt >= 0) {
            // What the completing last piece says ends the datagram.
            int end = 0;
            for (const Step& s : c.steps) {
                if (!s.more) end = s.offset + s.length;
            }
            ASSERT_EQ(bytes.size(), static_cast<std::size_t>(end));
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), pieces.whole.begin()))
                << "the first data wins";
        }
        if (c.completesAt >= 0) EXPECT_EQ(reassembly.InProgress(), 0);
    }
}

TEST(FragmentReassemblyTest, DatagramsAreKeptApartByAddressesIdAndIpv4Protocol) {
    FragmentReassembly reassembly;
    Pieces a(40), otherId(40), otherProtocol(40);
    otherId.id = 8;
    otherProtocol.protocol = 6;
    ReassembledDatagram out;
    ASSERT_FALSE(reassembly.Add(a.Piece(0, 16, true), 0, out));
    ASSERT_FALSE(reassembly.Add(otherId.Piece(16, 24, false), 0, out));
    ASSERT_FALSE(reassembly.Add(otherProtocol.Piece(16, 24, false), 0, out));
    FragmentPiece elsewhere = a.Piece(16, 24, false);
    elsewhere.source = Addr(10, 0, 0, 8);
    ASSERT_FALSE(reassembly.Add(elsewhere, 0, out));
    EXPECT_EQ(reassembly.InProgress(), 4);
    ASSERT_TRUE(reassembly.Add(a.Piece(16, 24, false), 0, out));
    EXPECT_EQ(out.protocolNumber, 17);
    EXPECT_EQ(out.length, 40);

    // Each datagram's own time-out counts, even behind an older IPv6 one
    // that is not due yet.
    reassembly.Clear();
    Pieces older6(40, true), later4(40);
    ASSERT_FALSE(reassembly.Add(older6.Piece(0, 16, true), 0, out));
    ASSERT_FALSE(reassembly.Add(later4.Piece(0, 16, true), 1000, out));
    EXPECT_FALSE(reassembly.Add(later4.Piece(16, 24, false), 31000, out));
    EXPECT_TRUE(reassembly.Add(older6.Piece(16, 24, false), 31000, out));

    // IPv6 datagrams are known by addresses and id alone: the next header
    // of a later fragment does not matter, the first fragment's counts.
    Pieces v6(40, true);
    ASSERT_FALSE(reassembly.Add(v6.Piece(0, 16, true), 0, out));
    FragmentPiece last = v6.Piece(16, 24, false);
    last.protocolNumber = 59;
    ASSERT_TRUE(reassembly.Add(last, 0, out));
    EXPECT_EQ(out.protocolNumber, 17);
}

// A flood of first fragments that never complete: from one source it stays
// within that source's share (its own oldest give way, the newest completes),
// from many it stays within the budget; in both a datagram in progress from
// another source is never pushed out and completes afterwards.
TEST(FragmentReassemblyTest, AFloodStaysWithinTheBudgetAndCannotPushOutAnotherSource) {
    const std::size_t budget = std::size_t{1} << 20;
    for (bool manySources : {false, true}) {
        SCOPED_TRACE(manySources ? "many sources" : "one source");
        FragmentReassembly reassembly(budget);
        ReassembledDatagram out;
        Pieces victim(1200);  // 10.0.0.7, first half in before the flood
        ASSERT_FALSE(reassembly.Add(victim.Piece(0, 600, true), 0, out));
        Pieces flood(64);
        std::size_t most = 0;
        for (std::uint32_t id = 0; id < 100000; ++id) {
            flood.id = id;
            FragmentPiece first = flood.Piece(0, 16, true);
            first.source = IpAddress::FromV4(manySources ? 0x0B000000u + id : 0x0B000001u);
            ASSERT_FALSE(reassembly.Add(first, id / 100, out));
            most = std::max(most, reassembly.MemoryBytes());
        }
        EXPECT_LE(most, manySources ? budget : budget / 8 + 4000);
        EXPECT_GT(reassembly.InProgress(), 100);
        EXPECT_TRUE(reassembly.Add(victim.Piece(600, 600, false), 1000, out));
        EXPECT_EQ(std::memcmp(out.bytes, victim.whole.data(), 1200), 0);
        if (!manySources) {
            // The newest of the flood is whole once its last piece comes;
            // the oldest gave way to it.
            FragmentPiece last = flood.Piece(16, 48, false);
            last.source = IpAddress::FromV4(0x0B000001u);
            last.identification = 99999;
            EXPECT_TRUE(reassembly.Add(last, 1000, out));
            last.identification = 0;
            EXPECT_FALSE(reassembly.Add(last, 1000, out));
        }
    }
}

// No limit on the number of pieces below what the kernel takes: a whole
// 64 KB datagram in 8-byte pieces, odd-numbered ones first, completes; a
// large datagram keeps what a record can hold.
TEST(FragmentReassemblyTest, EightBytePiecesOfAWholeDatagramInAnyOrder) {
    FragmentReassembly reassembly;
    ReassembledDatagram out;
    const int size = 65528;
    Pieces many(size);
    const int pieces = size / 8;  // 8191
    for (int pass = 1; pass >= 0; --pass) {
        for (int i = pass; i < pieces; i += 2) {
            const bool completes = pass == 0 && i == pieces - 1;
            ASSERT_EQ(reassembly.Add(many.Piece(i * 8, 8, i + 1 < pieces), 0, out), completes)
                << i;
        }
    }
    ASSERT_EQ(out.length, FragmentReassembly::kKeptBytes);
    EXPECT_EQ(std::memcmp(out.bytes, many.whole.data(), static_cast<std::size_t>(out.length)), 0);
    EXPECT_EQ(reassembly.InProgress(), 0);
    EXPECT_EQ(reassembly.MemoryBytes(), 0u);
}

// Two ways past a reassembly of fixed size: a Back Orifice probe whose two
// fragments have 300 first fragments from 30 other sources between them,
// and a NetBus 2.0 Pro segment in 81 fragments, odd-numbered ones first.
TEST(FragmentReassemblyTest, FillersAndManyPiecesDoNotHideAnAttack) {
    testing::EngineTestServices services;
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    auto send = [](const std::vector<std::uint8_t>& frame, testing::RecordingReportTarget& to) {
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), to);
    };

    testing::RecordingReportTarget boTarget;
    testing::FrameSpec probe;
    probe.Udp().Data({0xCE, 0x63, 0xD1, 0xD2, 0x16, 0xE7, 0x13, 0xCF, 0x38, 0xA5, 0xA5, 0x86,
                      0xB2, 0x75, 0x4B, 0x99, 0xAA, 0x32, 0x58});  // nmap's ping, no password
    probe.destinationPort = 31337;
    send(testing::BuildFragment(probe, 0, 16, true, 0x5151), boTarget);
    for (std::uint32_t filler = 0; filler < 300; ++filler) {
        testing::FrameSpec other = probe;
        other.sourceIp = testing::Ip(10, 9, 0, static_cast<std::uint8_t>(1 + filler % 30));
        send(testing::BuildFragment(other, 0, 16, true, filler), boTarget);
    }
    EXPECT_TRUE(boTarget.lines.empty());
    send(testing::BuildFragment(probe, 16, testing::IpPayloadSize(probe) - 16, false, 0x5151),
         boTarget);
    ASSERT_EQ(boTarget.lines.size(), 5u);
    EXPECT_EQ(boTarget.lines[1], "Type of attack: Back Orifice scanning");

    testing::RecordingReportTarget netBusTarget;
    testing::FrameSpec segment;
    segment.Flags(0x18);
    segment.data.assign(81 * 8 - 20, 0);
    const std::uint8_t patternA[12] = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7,
                                       0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
    std::memcpy(segment.data.data() + 16, patternA, sizeof patternA);
    ASSERT_EQ(testing::IpPayloadSize(segment), 81 * 8);
    for (int first : {1, 0}) {
        for (int i = first; i < 81; i += 2) {
            send(testing::BuildFragment(segment, i * 8, 8, i < 80, 0x6161), netBusTarget);
        }
    }
    ASSERT_EQ(netBusTarget.lines.size(), 5u);
    EXPECT_EQ(netBusTarget.lines[1], "Type of attack: Attention! NetBus 2.0 Pro intrusion");
}

// Many datagrams in progress at once, completed in a shuffled order: each
// finds its own first piece however many were taken out of the table before
// it, and then no datagram is left over. Fresh ones whose ids were used
// before then start anew.
TEST(FragmentReassemblyTest, TwoHundredDatagramsCompleteInAnyOrder) {
    constexpr std::uint32_t kCount = 200;
    std::vector<std::uint32_t> order(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) order[i] = i;
    std::mt19937 shuffle(31);
    FragmentReassembly reassembly;
    ReassembledDatagram out;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<Pieces> datagrams;
        for (std::uint32_t i = 0; i < kCount; ++i) {
            Pieces pieces(32, i % 3 == 0);
            for (auto& byte : pieces.whole) byte = static_cast<std::uint8_t>(byte ^ i);
            pieces.id = 1000 + i;
            datagrams.push_back(pieces);
        }
        for (const Pieces& pieces : datagrams) {
            ASSERT_FALSE(reassembly.Add(pieces.Piece(0, 16, true), round, out));
        }
        ASSERT_EQ(reassembly.InProgress(), static_cast<int>(kCount));
        std::shuffle(order.begin(), order.end(), shuffle);
        int left = static_cast<int>(kCount);
        for (std::uint32_t i : order) {
            SCOPED_TRACE(i);
            const Pieces& pieces = datagrams[i];
            ASSERT_TRUE(reassembly.Add(pieces.Piece(16, 16, false), round, out));
            EXPECT_EQ(std::vector<std::uint8_t>(out.bytes, out.bytes + out.length), pieces.whole);
            EXPECT_EQ(reassembly.InProgress(), --left);
        }
    }
}

// nmap -f: a SYN split into 8-byte fragments, over IPv4 and IPv6, and an
// overlapping forgery that the station's stack would throw away.
TEST(FragmentReassemblyTest, FragmentedScansAreSeenAsTheStationSeesThem) {
    testing::EngineTestServices services;
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        testing::RecordingReportTarget target;
        PendingSyns().Clear();
        LastReportedPeer.reset();
        testing::FrameSpec syn;
        syn.Flags(0x02);
        if (ipv6) syn.Ipv6();
        const int size = testing::IpPayloadSize(syn);
        for (int offset = 0; offset < size; offset += 8) {
            auto frame = testing::BuildFragment(syn, offset, 8, offset + 8 < size);
            DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
        }
        ASSERT_EQ(PendingSyns().Size(), 1u);
        testing::FrameSpec reset = syn;
        reset.Flags(0x14).Outgoing();
        auto frame = testing::BuildFrame(reset);
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
        ASSERT_EQ(target.lines.size(), 5u);
        EXPECT_EQ(target.lines[4], "Ports: 1031->139");

        // Overlapping pieces: the datagram is void, nothing is pending.
        PendingSyns().Clear();
        for (auto [offset, length, more] : {std::tuple{0, 16, true}, {8, 16, false}}) {
            auto piece = testing::BuildFragment(syn, offset, length, more, 0x99);
            DispatchFrame(piece.data(), static_cast<int>(piece.size()), target);
        }
        EXPECT_EQ(PendingSyns().Size(), 0u);
    }
}

}  // namespace
}  // namespace vellox
