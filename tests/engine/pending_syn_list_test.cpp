// The pending connection-request list: list semantics (append at the end,
// duplicates, first equal entry from the front) and its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include "engine/PendingSynList.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::Addr;

// The plain list the class must behave like, bound included.
struct ModelList {
    std::size_t bound;
    std::deque<EndpointKey> entries;

    void Append(EndpointKey key) {
        if (entries.size() == bound) entries.pop_front();
        entries.push_back(key);
    }
    bool RemoveFirst(EndpointKey key) {
        auto found = std::find(entries.begin(), entries.end(), key);
        if (found == entries.end()) return false;
        entries.erase(found);
        return true;
    }
};

TEST(PendingSynListTest, EndpointTextsAndKeys) {
    EXPECT_EQ(EndpointText(Addr(10, 0, 0, 7), 1031), "10.0.0.7:1031");
    EXPECT_EQ(EndpointText(MakeEndpointKey(Addr(192, 168, 255, 1), 0)), "192.168.255.1:0");
    EXPECT_EQ(EndpointText(MakeEndpointKey(Addr(255, 255, 255, 255), 65535)),
              "255.255.255.255:65535");
    // Texts such as 10.0.0.1:11 and 10.0.0.11:1 differ, and so do their keys.
    EXPECT_NE(MakeEndpointKey(Addr(10, 0, 0, 1), 11), MakeEndpointKey(Addr(10, 0, 0, 11), 1));
    // IPv6 in brackets, in the RFC 5952 form; ::a.b.c.d is not the IPv4 address.
    EXPECT_EQ(EndpointText(*IpAddress::Parse("2001:DB8:0:0:0:0:0:7"), 1031), "[2001:db8::7]:1031");
    EXPECT_NE(MakeEndpointKey(*IpAddress::Parse("::10.0.0.7"), 1031),
              MakeEndpointKey(Addr(10, 0, 0, 7), 1031));
    // a00:7:: starts with the same four bytes as 10.0.0.7: the family tells them apart.
    EXPECT_NE(MakeEndpointKey(*IpAddress::Parse("a00:7::"), 1031),
              MakeEndpointKey(Addr(10, 0, 0, 7), 1031));
}

TEST(PendingSynListTest, DuplicatesAreRemovedOneAtATimeFromTheFront) {
    PendingSynList list(8);
    const EndpointKey a = MakeEndpointKey(Addr(10, 0, 0, 7), 1031);
    const EndpointKey b = MakeEndpointKey(Addr(10, 0, 0, 8), 1031);
    list.Append(a);
    list.Append(b);
    list.Append(a);
    EXPECT_EQ(list.Entries(), (std::vector<EndpointKey>{a, b, a}));
    EXPECT_TRUE(list.RemoveFirst(a));
    EXPECT_EQ(list.Entries(), (std::vector<EndpointKey>{b, a}));
    EXPECT_TRUE(list.RemoveFirst(a));
    EXPECT_FALSE(list.RemoveFirst(a));
    EXPECT_EQ(list.Entries(), (std::vector<EndpointKey>{b}));
}

// Random operations over few endpoints (many duplicates, many index
// collisions) against the plain list, with the bound reached again and again;
// and in turns of mostly appends and mostly removals, so that the index
// grows and shrinks many times over.
TEST(PendingSynListTest, BehavesLikeTheBoundedPlainList) {
    for (std::size_t bound : {1u, 5u, 64u, 1000u, 3000u}) {
        SCOPED_TRACE(bound);
        PendingSynList list(bound);
        ModelList model{bound, {}};
        std::mt19937 random(static_cast<unsigned>(bound));
        const int keySpace = static_cast<int>(bound) * 2 + 3;
        const bool turns = bound == 3000;
        for (int step = 0; step < (turns ? 60000 : 20000); ++step) {
            const bool filling = !turns || (step / 7000) % 2 == 0;
            // IPv4 and IPv6 peers whose address bytes are alike.
            const auto host = static_cast<std::uint8_t>(1 + random() % 4);
            EndpointKey key =
                MakeEndpointKey(random() % 2 ? Addr(10, 0, 0, host) : testing::Addr6(host),
                                static_cast<int>(random() % keySpace));
            if (random() % 100 < (filling ? 55u : 10u)) {
                list.Append(key);
                model.Append(key);
            } else {
                // While the list empties, mostly keys it holds.
                if (!filling && !model.entries.empty() && random() % 4 != 0) {
                    key = model.entries[random() % model.entries.size()];
                }
                ASSERT_EQ(list.RemoveFirst(key), model.RemoveFirst(key)) << "step " << step;
            }
            ASSERT_EQ(list.Size(), model.entries.size()) << "step " << step;
        }
        EXPECT_EQ(list.Entries(),
                  std::vector<EndpointKey>(model.entries.begin(), model.entries.end()));
        list.Clear();
        EXPECT_EQ(list.Size(), 0u);
        EXPECT_FALSE(
            list.RemoveFirst(model.entries.empty() ? EndpointKey{} : model.entries.front()));
    }
}

TEST(PendingSynListTest, TheDefaultBoundDropsTheOldestEntries) {
    PendingSynList list;
    ASSERT_EQ(list.Bound(), kPendingSynBound);
    const IpAddress scanner = Addr(10, 0, 0, 7);
    const IpAddress second = Addr(11, 0, 0, 7);
    for (int i = 0; i < static_cast<int>(kPendingSynBound) + 3; ++i) {
        list.Append(MakeEndpointKey(i >> 16 ? second : scanner, i & 0xFFFF));
    }
    EXPECT_EQ(list.Size(), kPendingSynBound);
    for (int dropped = 0; dropped < 3; ++dropped) {
        EXPECT_FALSE(list.RemoveFirst(MakeEndpointKey(scanner, dropped))) << dropped;
    }
    EXPECT_TRUE(list.RemoveFirst(MakeEndpointKey(scanner, 3)));
    EXPECT_TRUE(list.RemoveFirst(MakeEndpointKey(second, 2)));
}

}  // namespace
}  // namespace vellox
