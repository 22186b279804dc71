// The answers to a Back Orifice peer: their bytes, their recognition as our
// own, send failures, the rate limit and a real send over loopback.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "engine/BackOrifice.h"
#include "engine/BoAnswer.h"
#include "engine/EngineServices.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::Addr;

const IpAddress kOwn = Addr(10, 0, 0, 1);

// Sends answers through SendBoAnswer to a recording sender and checks the datagrams after
// deciphering them with their seed. Failed and refused sends show in the sender's list and in the
// report target's lines. The rate limit and the fake clock outlast a single call, so a second set
// to one address needs ten seconds on that clock or a cleared limit. The last test puts the socket
// sender in place and reads the answers back over loopback.
std::vector<std::uint8_t> Deciphered(std::vector<std::uint8_t> bytes, std::uint32_t seed) {
    // Running the cipher again with the same seed gives the plain bytes. It works in place, on a
    // copy, so the recorded datagram stays enciphered.
    BoCipher(bytes.data(), static_cast<int>(bytes.size()), seed);
    return bytes;
}

class BoAnswerTest : public ::testing::Test {
  protected:
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
};

TEST_F(BoAnswerTest, FirstAnswerWithSeedZero) {
    SendBoAnswer(Addr(10, 0, 0, 7), 1200, kOwn, 0, target);
    ASSERT_EQ(services.sender.sent.size(), 3u);
    std::vector<std::uint8_t> expected = {'*', '!', '*', 'Q',  'W', 'T', 'Y', '?', 0x37,
                                          0,   0,   0,   0x01, 0,   0,   0,   0x84};
    const char* text = "This host is under VELLOX protection";
    expected.insert(expected.end(), text, text + 36);
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(Deciphered(services.sender.sent[0].bytes, 0), expected);
    EXPECT_TRUE(target.lines.empty());
    EXPECT_EQ(services.sender.opens, 1);
    EXPECT_EQ(services.sender.closes, 1);
}

TEST_F(BoAnswerTest, ThreeAnswersShareTheSeedAndAreOurOwn) {
    const int seed = 31337;
    SendBoAnswer(Addr(10, 0, 0, 7), 1200, kOwn, seed, target);
    ASSERT_EQ(services.sender.sent.size(), 3u);
    const std::uint8_t types[] = {0x84, 0xC4, 0x44};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::uint8_t>& bytes = services.sender.sent[i].bytes;
        EXPECT_EQ(0, std::memcmp(bytes.data(), services.sender.sent[0].bytes.data(), 8));
        EXPECT_EQ(bytes.size(), kBoAnswerTexts[i].size() + 19);
        std::vector<std::uint8_t> plain = Deciphered(bytes, seed);
        EXPECT_EQ(plain[8], bytes.size());
        EXPECT_EQ(plain[12], i + 1);
        EXPECT_EQ(plain[16], types[i]);
        EXPECT_EQ(plain[plain.size() - 2], 0);
        EXPECT_EQ(plain.back(), 0);
        EXPECT_TRUE(IsOwnAnswer(plain.data(), static_cast<int>(plain.size())));
        EXPECT_EQ(FindBackOrificeKey(bytes.data()), seed);

        // Received by another station that runs this program: never reported.
        TransportRecord r{};
        r.direction = Incoming;
        r.dataLength = static_cast<int>(bytes.size());
        r.data = bytes.data();
        EXPECT_EQ(CheckBackOrifice(r, DetectionSettings{}, target), -1);
    }
    EXPECT_EQ(kBoAnswerTexts[2].back(), ' ');
    EXPECT_TRUE(target.lines.empty());
}

TEST(IsOwnAnswerTest, TypeAndTextDecide) {
    // Bytes 0 to 15 stay zero, so the accepted cases also show that the marker, the length and the
    // number play no part in the decision.
    auto packet = [](std::uint8_t type, std::string_view text) {
        std::vector<std::uint8_t> p(17, 0);
        p[16] = type;
        p.insert(p.end(), text.begin(), text.end());
        p.insert(p.end(), {0, 0});
        return p;
    };
    // The accepted types have at least one of the two top bits set (0x84, 0x40, 0xFF); the refused
    // 0x04 and 0x3F have neither. More text may follow one of ours, but a text one letter short is
    // refused.
    struct Case {
        std::vector<std::uint8_t> p;
        bool own;
    } cases[] = {
        {packet(0x84, kBoAnswerTexts[1]), true},
        {packet(0x40, kBoAnswerTexts[2]), true},
        {packet(0xFF, std::string(kBoAnswerTexts[0]) + " and more"), true},
        {packet(0x04, kBoAnswerTexts[1]), false},
        {packet(0x3F, kBoAnswerTexts[0]), false},
        {packet(0x84, "This host is under VELLOX protectio"), false},
        {packet(0x84, "http://www.vellox.example.com/"), false},  // without its space
        {packet(0x84, "Hello"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOwnAnswer(c.p.data(), static_cast<int>(c.p.size())), c.own) << int(c.p[16]);
    }
    // A text cut short by the end of the packet is not ours.
    std::vector<std::uint8_t> cut = packet(0x84, kBoAnswerTexts[0]);
    // The rest of the text still lies in the buffer behind the given size, so a comparison that
    // ran past the size would succeed.
    EXPECT_FALSE(IsOwnAnswer(cut.data(), 17 + 10));
}

TEST_F(BoAnswerTest, FailedSendsGiveLinesAndTheOthersStillGo) {
    services.sender.sendErrors = {{2, 111}};
    SendBoAnswer(Addr(10, 0, 0, 7), 1200, kOwn, 5, target);
    EXPECT_EQ(target.lines, std::vector<std::string>{"Error sending response. Error # 111"});
    ASSERT_EQ(services.sender.sent.size(), 2u);
    EXPECT_EQ(Deciphered(services.sender.sent[1].bytes, 5)[12], 3);

    // No socket: each of the three sends fails.
    BoAnswerRateLimit().Clear();
    target.lines.clear();
    services.sender.openError = 24;
    SendBoAnswer(Addr(10, 0, 0, 7), 1200, kOwn, 5, target);
    EXPECT_EQ(target.lines, std::vector<std::string>(3, "Error sending response. Error # 24"));
}

TEST_F(BoAnswerTest, OneSetPerPeerAddressInTenSeconds) {
    struct Step {
        std::int64_t atMilliseconds;
        IpAddress peer;
        int peerPort;
        bool sent;
    } steps[] = {
        {0, Addr(10, 0, 0, 7), 1200, true},     {1, Addr(10, 0, 0, 7), 1200, false},
        {5000, Addr(10, 0, 0, 7), 4000, false},  // another port of the same address
        {5000, Addr(10, 0, 0, 8), 1200, true},  {9999, Addr(10, 0, 0, 7), 1200, false},
        {10000, Addr(10, 0, 0, 7), 1200, true}, {14999, Addr(10, 0, 0, 8), 1200, false},
        {15000, Addr(10, 0, 0, 8), 1200, true},
    };
    const std::int64_t start = testing::fakeMonotonicMilliseconds;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMilliseconds);
        testing::fakeMonotonicMilliseconds = start + step.atMilliseconds;
        std::size_t before = services.sender.sent.size();
        SendBoAnswer(step.peer, step.peerPort, kOwn, 1, target);
        EXPECT_EQ(services.sender.sent.size() - before, step.sent ? 3u : 0u);
    }
    testing::fakeMonotonicMilliseconds = start;
    EXPECT_TRUE(target.lines.empty());
}

// A steady swarm at exactly the overall budget, a new peer every 50 ms for
// longer than the peer table holds: every one is answered (the table drops
// peers whose window has passed), and a peer answered within ten seconds is
// still refused after the table was pruned.
TEST(AnswerRateLimitTest, SteadySwarmAtTheBudgetOutlivesThePeerTable) {
    AnswerRateLimit limit;
    auto peer = [](std::uint32_t n) { return IpAddress::FromV4(n); };
    const std::uint32_t peers = AnswerRateLimit::kMaxPeers + 100;
    for (std::uint32_t n = 1; n <= peers; ++n) {
        ASSERT_TRUE(limit.Allow(peer(n), std::int64_t{n} * 50)) << n;
    }
    const std::int64_t end = std::int64_t{peers} * 50;
    EXPECT_FALSE(limit.Allow(peer(peers - 10), end + 50));
    EXPECT_TRUE(limit.Allow(peer(1), end + 50));
    EXPECT_FALSE(limit.Allow(peer(1), end + 100));
}

// A swarm of forged sources: each is new to the per-peer limit, so only the
// overall budget of 20 sets in any second holds them.
TEST_F(BoAnswerTest, AllPeersTogetherGetAtMostTwentySetsASecond) {
    const std::int64_t start = testing::fakeMonotonicMilliseconds;
    auto probeFrom = [&](std::uint32_t n, std::int64_t at) {
        testing::fakeMonotonicMilliseconds = start + at;
        const std::size_t before = services.sender.sent.size();
        SendBoAnswer(IpAddress::FromV4(htonl(0x0A010000 + n)), 1200, kOwn, 1, target);
        return (services.sender.sent.size() - before) / 3;
    };
    // 100 probers within 300 ms.
    std::size_t sets = 0;
    for (std::uint32_t n = 0; n < 100; ++n) sets += probeFrom(n, n * 3);
    EXPECT_EQ(sets, 20u);
    // A set refused for the budget does not count against its peer: prober
    // 50 is answered once the first set of the burst is a second old...
    EXPECT_EQ(probeFrom(50, 999), 0u);
    EXPECT_EQ(probeFrom(50, 1000), 1u);
    // ...and the rest of the second's sets free one slot each, in step.
    EXPECT_EQ(probeFrom(51, 1002), 0u);
    EXPECT_EQ(probeFrom(51, 1003), 1u);
    // A quiet second later the whole budget is there again.
    sets = 0;
    for (std::uint32_t n = 200; n < 240; ++n) sets += probeFrom(n, 3000);
    EXPECT_EQ(sets, 20u);
    testing::fakeMonotonicMilliseconds = start;
    EXPECT_TRUE(target.lines.empty());
}

// A datagram socket bound to `address` port 0 with a two-second receive
// wait; -1 when the address cannot be bound. Its port in `port`.
int BoundReceiver(const IpAddress& address, std::uint16_t& port) {
    int receiver = socket(address.IsV6() ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    sockaddr_storage bound{};
    socklen_t size;
    if (address.IsV6()) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&bound);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, address.bytes(), 16);
        size = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&bound);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = address.V4NetworkOrder();
        size = sizeof *v4;
    }
    if (receiver < 0 || bind(receiver, reinterpret_cast<sockaddr*>(&bound), size) != 0 ||
        getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        if (receiver >= 0) close(receiver);
        return -1;
    }
    timeval wait{2, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The port sits at the same place in both address kinds.
    port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return receiver;
}

// The system sender over loopback: three datagrams from one unbound socket,
// over IPv4 to an IPv4 peer and over IPv6 to an IPv6 one, from the address
// the probe went to (127.0.0.9 is this host's too, but not the one the system
// would pick), or from the system's choice when that address is not this
// host's to send from (a broadcast).
TEST_F(BoAnswerTest, SystemSocketAnswersFromTheProbedAddress) {
    struct Case {
        const char* peer;
        const char* probed;
        const char* expectedSource;
    } cases[] = {
        {"127.0.0.1", "127.0.0.9", "127.0.0.9"},
        {"127.0.0.1", "255.255.255.255", "127.0.0.1"},
        {"127.0.0.1", "::1", "127.0.0.1"},  // another family: the system's choice
        {"::1", "::1", "::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " probed at " + c.probed);
        const IpAddress peer = *IpAddress::Parse(c.peer);
        std::uint16_t port = 0;
        int receiver = BoundReceiver(peer, port);
        if (receiver < 0 && peer.IsV6()) GTEST_SKIP() << "no IPv6 loopback on this host";
        ASSERT_GE(receiver, 0);

        BoAnswerRateLimit().Clear();
        SocketUdpSender system;
        SetEngineAnswerSender(&system);
        SendBoAnswer(peer, port, *IpAddress::Parse(c.probed), 999, target);
        SetEngineAnswerSender(&services.sender);

        for (int i = 0; i < 3; ++i) {
            std::uint8_t buffer[128];
            sockaddr_storage from{};
            socklen_t fromSize = sizeof from;
            ssize_t got = recvfrom(receiver, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
            ASSERT_EQ(got, static_cast<ssize_t>(kBoAnswerTexts[i].size() + 19)) << i;
            ASSERT_EQ(from.ss_family, peer.IsV6() ? AF_INET6 : AF_INET);
            IpAddress source =
                peer.IsV6() ? IpAddress::FromV6(reinterpret_cast<sockaddr_in6*>(&from)
                                                    ->sin6_addr.s6_addr)
                            : IpAddress::FromV4(
                                  reinterpret_cast<sockaddr_in*>(&from)->sin_addr.s_addr);
            EXPECT_EQ(source.Text(), c.expectedSource);
            EXPECT_NE(ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port), port);
            BoCipher(buffer, static_cast<int>(got), 999);
            EXPECT_EQ(buffer[12], i + 1);
            EXPECT_TRUE(IsOwnAnswer(buffer, static_cast<int>(got)));
        }
        close(receiver);
        EXPECT_TRUE(target.lines.empty());
    }
}

}  // namespace
}  // namespace vellox
