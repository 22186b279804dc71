// The numbered list of profile texts behind the safe ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ProfileList.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"

namespace vellox {
namespace {

// Checks a fixed-size list of texts, both in memory and as numbered values in a settings section.
// The fixture layers a settings store over an in-memory key store and installs it as the global
// profile, which must be in place before a list reads or writes. Tests change a list through Add,
// Remove and Clear, then compare its entries, or call WriteList and look at the raw stored values
// underneath. Indexes count from 0 while the stored key names count from 1.
class ProfileListTest : public ::testing::Test {
  protected:
    void SetUp() override { SetProfile(&settings); }
    // The profile pointer is global and the store behind it dies with the fixture, so it is
    // cleared to keep it from dangling between tests.
    void TearDown() override { SetProfile(nullptr); }

    static CProfileList Filled(const std::vector<std::string>& texts, int size) {
        CProfileList list("List", "item%d", size);
        for (std::size_t i = 0; i < texts.size(); ++i) list.SetEntry(static_cast<int>(i), texts[i]);
        return list;
    }
    static std::vector<std::string> Entries(const CProfileList& list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.Count(); ++i) texts.push_back(list.Entry(i));
        return texts;
    }
    // Every value of the section as "name=data", in stored order.
    std::vector<std::string> StoredSection(const char* section) {
        std::vector<std::string> pairs;
        KeyHandle key;
        if (store.OpenKey(kHkeyCurrentUser, std::string(profile::kRootPath) + "\\" + section,
                          KeyAccess::Query, &key) != kErrorSuccess) {
            return pairs;
        }
        std::string name, data;
        for (std::uint32_t i = 0; store.EnumValue(key, i, &name, &data) == kErrorSuccess; ++i) {
            pairs.push_back(name + "=" + data);
        }
        store.CloseKey(key);
        return pairs;
    }

    // The settings keep using this store, so it is declared first: members are built in this order
    // and destroyed in reverse.
    MemoryKeyStore store;
    SettingsStore settings{store, profile::kRootPath};
};

TEST_F(ProfileListTest, AddPutsTheTextFirst) {
    const struct {
        std::vector<std::string> before;
        std::string added;
        std::vector<std::string> after;
    } cases[] = {
        // An equal entry further down moves up; nothing is dropped.
        {{"21", "80", "139", ""}, "80", {"80", "21", "139", ""}},
        {{"21", "80", "139", ""}, "25", {"25", "21", "80", "139"}},
        {{"21", "80", "139", ""}, "21", {"21", "80", "139", ""}},
        {{"", "", "", ""}, "7", {"7", "", "", ""}},
        // A full list drops its last entry, even when it equals the new one.
        {{"1", "2", "3", "4"}, "5", {"5", "1", "2", "3"}},
        {{"1", "2", "3", "4"}, "4", {"4", "1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        CProfileList list = Filled(c.before, 4);
        list.Add(c.added);
        EXPECT_EQ(Entries(list), c.after);
    }
}

TEST_F(ProfileListTest, AddToAFullHundredDropsTheHundredth) {
    CProfileList list(profile::kSafeports, profile::kSafeportFormat, profile::kSafeportCount);
    // Each Add goes to the front, so counting down from 1100 to 1001 leaves 1001 at index 0 and
    // 1100 at index 99. The hundred adds fill the list exactly, and the next one pushes 1100 out.
    for (int port = 1100; port > 1000; --port) list.Add(std::to_string(port));
    ASSERT_EQ(list.Entry(0), "1001");
    ASSERT_EQ(list.Entry(99), "1100");
    list.Add("25");
    EXPECT_EQ(list.Entry(0), "25");
    EXPECT_EQ(list.Entry(1), "1001");
    EXPECT_EQ(list.Entry(99), "1099");
}

TEST_F(ProfileListTest, RemoveMovesLaterEntriesUp) {
    CProfileList list = Filled({"a", "b", "c", "d"}, 4);
    list.Remove(1);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "c", "d", ""}));
    // Index 3 is already empty, and -1 and 4 lie just outside the four entries; all three calls
    // must leave the list as it was.
    list.Remove(3);
    list.Remove(-1);
    list.Remove(4);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "c", "d", ""}));
    list.Remove(0);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"c", "d", "", ""}));
    list.Clear();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"", "", "", ""}));
    // The size is fixed: clearing empties the texts but keeps four entries, and reading outside
    // them gives an empty text.
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Entry(4), "");
    EXPECT_EQ(list.Entry(-1), "");
}

TEST_F(ProfileListTest, WriteListAfterRemoveLeavesNoStaleKey) {
    CProfileList list(profile::kSafeports, profile::kSafeportFormat, profile::kSafeportCount);
    list.Add("445");
    list.Add("139");
    list.Add("80");
    ASSERT_EQ(list.WriteList(), kErrorSuccess);
    EXPECT_EQ(StoredSection(profile::kSafeports),
              (std::vector<std::string>{"port1=80", "port2=139", "port3=445"}));
    // Index 1 is "139", stored as port2. "445" moves from port3 to port2, so the write must also
    // delete port3, or 445 would be stored twice.
    list.Remove(1);
    ASSERT_EQ(list.WriteList(), kErrorSuccess);
    EXPECT_EQ(StoredSection(profile::kSafeports),
              (std::vector<std::string>{"port1=80", "port2=445"}));

    CProfileList reread(profile::kSafeports, profile::kSafeportFormat, profile::kSafeportCount);
    reread.ReadList();
    EXPECT_EQ(reread.Entry(0), "80");
    EXPECT_EQ(reread.Entry(1), "445");
    EXPECT_EQ(reread.Entry(2), "");
}

TEST_F(ProfileListTest, ReadListReadsEveryKeyAndKeepsGaps) {
    ASSERT_EQ(settings.WriteProfileString("List", "item1", "one"), kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString("List", "item3", "three"), kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString("List", "item5", "beyond the size"), kErrorSuccess);
    // Old texts in every entry show that ReadList overwrites those without a key too: item2 and
    // item4 are not stored, so indexes 1 and 3 become empty.
    CProfileList list = Filled({"old", "old", "old", "old"}, 4);
    list.ReadList();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"one", "", "three", ""}));
    // Written back, the gap stays a gap and the key past the size is gone.
    ASSERT_EQ(list.WriteList(), kErrorSuccess);
    EXPECT_EQ(StoredSection("List"), (std::vector<std::string>{"item1=one", "item3=three"}));
}

TEST_F(ProfileListTest, WriteListReportsAFailedWrite) {
    CProfileList list = Filled({"x"}, 2);
    // The store's own error code must come back from WriteList unchanged, not just some failure.
    store.FailWrites(kErrorAccessDenied);
    EXPECT_EQ(list.WriteList(), kErrorAccessDenied);
}

TEST_F(ProfileListTest, KeyNamesCarryTheOneBasedNumber) {
    EXPECT_EQ(CProfileList("S", "port%d", 100).KeyName(0), "port1");
    EXPECT_EQ(CProfileList("S", "port%d", 100).KeyName(99), "port100");
    // Only %d is replaced and the rest is kept literally, so a stray %s in the format never asks
    // for an argument. A format without %d gets the number at its end.
    EXPECT_EQ(CProfileList("S", "%d-%s", 1).KeyName(0), "1-%s");
    EXPECT_EQ(CProfileList("S", "key", 1).KeyName(0), "key1");
}

}  // namespace
}  // namespace vellox
