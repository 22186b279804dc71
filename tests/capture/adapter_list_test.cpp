// The adapter list over the machine's network interfaces.
#include <gtest/gtest.h>

#include "capture/AdapterList.h"
#include "fakes/machine_needs.h"

namespace vellox {
namespace {

// Stands in for the machine's interfaces, with names, descriptions and readability that a test can
// change between calls.
class ScriptedInterfaces : public NetworkInterfaces {
  public:
    bool List(std::vector<std::string>& out) override {
        // Leaves the output untouched on failure.
        if (!readable) return false;
        out = names;
        return true;
    }
    std::string Description(const std::string& name) override {
        auto found = descriptions.find(name);
        return found == descriptions.end() ? "" : found->second;
    }
    bool readable = true;
    std::vector<std::string> names = {"lo", "eth0", "wlan0"};
    std::map<std::string, std::string> descriptions = {{"eth0", "e1000e, 00:a0:c9:12:34:56"}};
};

class AdapterListTest : public ::testing::Test {
  protected:
    void SetUp() override { SetNetworkInterfaces(&interfaces); }
    // Unregisters the pointer before the fixture and its interfaces are destroyed, so later tests
    // can't reach a dead object.
    void TearDown() override { SetNetworkInterfaces(nullptr); }
    ScriptedInterfaces interfaces;
};

TEST_F(AdapterListTest, ListsTheInterfacesInTheSystemsOrderAndKeepsTheListWhenUnreadable) {
    // The stale entry shows that a successful listing replaces the content instead of adding to
    // it.
    std::vector<std::string> adapters = {"old"};
    EnumAdapters(adapters);
    EXPECT_EQ(adapters, (std::vector<std::string>{"lo", "eth0", "wlan0"}));
    interfaces.readable = false;
    EnumAdapters(adapters);
    EXPECT_EQ(adapters, (std::vector<std::string>{"lo", "eth0", "wlan0"}));
}

TEST_F(AdapterListTest, ValidAdapterTakesTheKeyBeforeTheColonExactly) {
    // The first text has further colons in its hardware address, so the key must end at the first
    // one. Case, a shortened name and a trailing space all count as differences.
    const std::pair<std::string, bool> cases[] = {
        {"eth0: e1000e, 00:a0:c9:12:34:56", true},
        {"eth0", true},
        {"eth0:", true},
        {"ETH0", false},
        {"eth", false},
        {"eth0 ", false},
        {"", false},
        {": eth0", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidAdapter(text), valid) << text;
    // The same name was valid above, so validity depends on a fresh listing rather than a
    // remembered one.
    interfaces.readable = false;
    EXPECT_FALSE(IsValidAdapter("eth0"));
}

TEST_F(AdapterListTest, DescriptionOrNotFound) {
    std::vector<std::string> adapters;
    EnumAdapters(adapters);
    EXPECT_EQ(GetAdapterDescription(adapters, "eth0"), "e1000e, 00:a0:c9:12:34:56");
    EXPECT_EQ(GetAdapterDescription(adapters, "wlan0"), "not found!");  // nothing known
    EXPECT_EQ(GetAdapterDescription(adapters, "eth1"), "not found!");   // not in the list
    // The list passed in decides, even though the interfaces do have a description for eth0.
    EXPECT_EQ(GetAdapterDescription({}, "eth0"), "not found!");
}

// Installs no scripted interfaces, so this runs against the real loopback device and expects its
// all-zero hardware address.
TEST(SystemAdapterListTest, LoopbackIsListedWithADescription) {
    VELLOX_NEED_LOOPBACK_772();
    std::vector<std::string> adapters;
    EnumAdapters(adapters);
    ASSERT_FALSE(adapters.empty());
    EXPECT_TRUE(IsValidAdapter("lo"));
    EXPECT_EQ(GetAdapterDescription(adapters, "lo"), "virtual, 00:00:00:00:00:00");
}

}  // namespace
}  // namespace vellox
