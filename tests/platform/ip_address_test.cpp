/*
 * Checks how IpAddress reads text and writes it back, how it unwraps an IPv4 address carried
 * inside IPv6, and how equality, hashing and size tell the two families apart. Addresses come from
 * Parse, from raw bytes or from a network-order number. They are then compared by text, by value
 * or as members of a hash set.
 */
#include "platform/IpAddress.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vellox {
namespace {

TEST(IpAddressTest, TextIsDottedQuadOrTheShortestIpv6Form) {
    struct Case {
        const char* input;
        const char* text;
    } cases[] = {
        {"10.200.7.1", "10.200.7.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"100.0.10.255", "100.0.10.255"},  // zeros inside and at the end of a part stay
        {"9.99.109.250", "9.99.109.250"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},  // the longest run of zeros goes
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of two equal runs goes
        {"2001:db8::1:0:1", "2001:db8::1:0:1"},
        {"FE80::ABCD", "fe80::abcd"},
        {"::", "::"},
    };
    for (const Case& c : cases) {
        auto parsed = IpAddress::Parse(c.input);
        // Has to be an ASSERT, because the next check dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << c.input;
        EXPECT_EQ(parsed->Text(), c.text) << c.input;
    }
    // "::1 " differs from a valid address only by its trailing space, so Parse has to account for
    // the whole input.
    for (const char* bad : {"", "10.0.0", "10.0.0.256", "1:2:3:4:5:6:7:8:9", "host.example", "::1 "}) {
        EXPECT_FALSE(IpAddress::Parse(bad).has_value()) << bad;
    }
}

TEST(IpAddressTest, MappedIpv6IsTheIpv4AddressItCarries) {
    // Ten zero bytes and two 0xFF bytes mark a mapped address; the last four spell 192.0.2.33.
    const std::uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 33};
    const IpAddress unmapped = IpAddress::FromV6Unmapped(mapped);
    EXPECT_TRUE(unmapped.IsV4());
    EXPECT_EQ(unmapped, *IpAddress::Parse("192.0.2.33"));
    EXPECT_EQ(unmapped.V4NetworkOrder(), IpAddress::Parse("192.0.2.33")->V4NetworkOrder());
    const IpAddress kept = IpAddress::FromV6(mapped);
    EXPECT_TRUE(kept.IsV6());
    EXPECT_NE(kept, unmapped);
    EXPECT_EQ(kept.Text(), "::ffff:192.0.2.33");
}

TEST(IpAddressTest, FamiliesNeverCompareOrHashAlike) {
    // ::a00:1 holds the bytes of 10.0.0.1 at its end; they are different peers.
    const IpAddress v4 = *IpAddress::Parse("10.0.0.1");
    const IpAddress v6 = *IpAddress::Parse("::10.0.0.1");
    const IpAddress v4Again = IpAddress::FromV4(v4.V4NetworkOrder());
    EXPECT_NE(v4, v6);
    EXPECT_EQ(v4, v4Again);
    EXPECT_EQ(v4.Hash(), v4Again.Hash());
    // Three inserts leave two members, because v4Again equals v4 and hashes the same.
    std::unordered_set<IpAddress, IpAddressHash> set{v4, v6, v4Again};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(v4.size(), 4u);
    EXPECT_EQ(v6.size(), 16u);
}

}  // namespace
}  // namespace vellox
