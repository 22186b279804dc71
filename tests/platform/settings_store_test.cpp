// The profile over a key store: per-reader defaults, integer text, section
// deletion, failed writes and the program-wide profile.
#include <gtest/gtest.h>

#include <string>

#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

namespace pn = profile;

// The tests write sections and entries through a SettingsStore and read them back, comparing the
// error codes with the values that remain. Each fixture test starts with an empty key store.
// Values go in as text or as integers, and each read brings the default to use when nothing usable
// is stored. The count of open handles shows that the calls close what they open, on failure too.
// The last test uses the program-wide profile instead, a setting shared by the whole process that
// has to be put back to null afterwards.
class SettingsStoreTest : public ::testing::Test {
  protected:
    // Has to stay above settings: members are built in this order and destroyed in reverse, so the
    // store exists for as long as the object that refers to it.
    MemoryKeyStore store;
    SettingsStore settings{store, pn::kRootPath};
};

// The default belongs to the reader, not to the entry, so one entry may fill two rows:
// kRunMinimized is 0 for the main window and 1 for the general page.
struct ReaderDefault {
    const char* section;
    const char* entry;
    int readerDefault;
    int documented;  // the default the settings table gives, written out
};

// Every integer reader of the profile with the default it applies; each
// reader passes exactly this constant, so a changed constant shows here.
const ReaderDefault kIntegerReaders[] = {
    {pn::kSettings, pn::kRunMinimized, pn::defaults::kRunMinimizedMainWindow, 0},
    {pn::kSettings, pn::kRunMinimized, pn::defaults::kRunMinimizedGeneralPage, 1},
    {pn::kSettings, pn::kRunAtStartUp, pn::defaults::kRunAtStartUp, 1},
    {pn::kSettings, pn::kEnabledRegmon, pn::defaults::kEnabledRegmon, 1},
    {pn::kSettings, pn::kEnabledNetmon, pn::defaults::kEnabledNetmon, 1},
    {pn::kSettings, pn::kResolveEnabled, pn::defaults::kResolveEnabled, 1},
    {pn::kSettings, pn::kEstablishedEnabled, pn::defaults::kEstablishedEnabled, 1},
    {pn::kSettings, pn::kWarningNotShow, pn::defaults::kWarningNotShow, 0},
    {pn::kSettings, pn::kWarnOnlyForScans, pn::defaults::kWarnOnlyForScans, 0},
    {pn::kSettings, pn::kLastActivePage, pn::defaults::kLastActivePage, 1},
    {pn::kAdvanced, pn::kAnswerMode, pn::defaults::kAnswerModeDetection, 0},
    {pn::kAdvanced, pn::kAnswerMode, pn::defaults::kAnswerModeMonitorPage, 1},
    {pn::kWindowSize, pn::kWindowWidth, pn::defaults::kWindowSize, 0},
    {pn::kWindowSize, pn::kWindowHeight, pn::defaults::kWindowSize, 0},
};

TEST_F(SettingsStoreTest, EachReaderGetsItsOwnDefaultUntilTheEntryIsStored) {
    for (const ReaderDefault& reader : kIntegerReaders) {
        SCOPED_TRACE(std::string(reader.section) + "/" + reader.entry);
        // Compared first, so a failure tells a changed constant from a lookup that does not return
        // its default.
        EXPECT_EQ(reader.readerDefault, reader.documented);
        // Nothing is stored yet. A read must not store its default either: if the first
        // kRunMinimized row left its 0 behind, the second would read 0 instead of 1.
        EXPECT_EQ(settings.GetProfileInt(reader.section, reader.entry, reader.readerDefault),
                  reader.documented);
    }
    // Without a third argument the default is the empty string.
    EXPECT_EQ(settings.GetProfileString(pn::kSettings, pn::kLocation), "");
    EXPECT_EQ(settings.GetProfileString(pn::kMail, pn::kMailServer, "smtp"), "smtp");

    // The two readers that differ both see a stored value, whatever their default.
    ASSERT_EQ(settings.WriteProfileInt(pn::kSettings, pn::kRunMinimized, 0), kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileInt(pn::kAdvanced, pn::kAnswerMode, 0), kErrorSuccess);
    // The stored 0 is the opposite of the default 1 passed here, so a read that ignored the store
    // would show. The write of 1 below is read against a default of 0 for the same reason.
    EXPECT_EQ(settings.GetProfileInt(pn::kSettings, pn::kRunMinimized,
                                     pn::defaults::kRunMinimizedGeneralPage),
              0);
    EXPECT_EQ(settings.GetProfileInt(pn::kAdvanced, pn::kAnswerMode,
                                     pn::defaults::kAnswerModeMonitorPage),
              0);
    ASSERT_EQ(settings.WriteProfileInt(pn::kSettings, pn::kRunMinimized, 1), kErrorSuccess);
    EXPECT_EQ(settings.GetProfileInt(pn::kSettings, pn::kRunMinimized,
                                     pn::defaults::kRunMinimizedMainWindow),
              1);
}

// No valid case expects -9, so getting the default back means the text was refused. Blanks around
// the number and a leading sign are accepted, but the rest must be digits to the end: "12abc" is
// not read as 12. A number beyond the int range is neither clipped nor wrapped, so 2147483647
// passes and 2147483648 gives -9.
TEST_F(SettingsStoreTest, IntegerReaderTakesOnlyWholeNumbers) {
    const struct {
        const char* text;
        // The lowest int is spelled -2147483647 - 1 because 2147483648 does not fit an int before
        // the minus is applied.
        int expected;
    } cases[] = {
        {"42", 42},
        {" 7 ", 7},
        {"-3", -3},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", -9},
        {"12abc", -9},
        {"abc", -9},
        {"0x10", -9},
        {"2147483648", -9},
        {"- 1", -9},
        {"1 2", -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every round overwrites the same entry. The test stops if a write fails, since the read
        // would then judge the text of the round before.
        ASSERT_EQ(settings.WriteProfileString(pn::kSettings, "Number", c.text), kErrorSuccess);
        EXPECT_EQ(settings.GetProfileInt(pn::kSettings, "Number", -9), c.expected);
    }
    ASSERT_EQ(settings.WriteProfileInt(pn::kSettings, "Number", -12), kErrorSuccess);
    // Integers are kept as plain decimal text, so both readers can share an entry.
    EXPECT_EQ(settings.GetProfileString(pn::kSettings, "Number"), "-12");
}

TEST_F(SettingsStoreTest, DeleteSectionRemovesItsEntriesOnly) {
    ASSERT_EQ(settings.WriteProfileString(pn::kSafeports, "port1", "139"), kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString(pn::kSafeports, "port2", "445"), kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString(pn::kMail, pn::kMailTo, "admin"), kErrorSuccess);

    EXPECT_EQ(settings.DeleteSection(pn::kSafeports), kErrorSuccess);
    // The default "none" tells a removed entry from one that is stored but empty.
    EXPECT_EQ(settings.GetProfileString(pn::kSafeports, "port1", "none"), "none");
    EXPECT_EQ(settings.GetProfileString(pn::kMail, pn::kMailTo), "admin");
    // Deleting what is not there leaves the goal reached.
    EXPECT_EQ(settings.DeleteSection(pn::kSafeports), kErrorSuccess);
    // A new write brings the section back.
    ASSERT_EQ(settings.WriteProfileString(pn::kSafeports, "port1", "80"), kErrorSuccess);
    EXPECT_EQ(settings.GetProfileString(pn::kSafeports, "port1"), "80");
    EXPECT_EQ(store.OpenHandleCount(), 0u);
}

TEST_F(SettingsStoreTest, DeleteSectionOfAnEmptyStoreSucceeds) {
    EXPECT_EQ(settings.DeleteSection(pn::kSafeports), kErrorSuccess);
    // A missing section counts as success, but an empty name is a parameter error.
    EXPECT_EQ(settings.DeleteSection(""), kErrorInvalidParameter);
}

TEST_F(SettingsStoreTest, FailedWriteReportsItsCodeAndKeepsTheOldValue) {
    ASSERT_EQ(settings.WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0"), kErrorSuccess);
    // From here on writes and deletes fail with this code while reads go on working, so the old
    // value has to be stored before this line.
    store.FailWrites(kErrorAccessDenied);
    EXPECT_EQ(settings.WriteProfileString(pn::kSettings, pn::kAdapterName, "wlan0"),
              kErrorAccessDenied);
    EXPECT_EQ(settings.WriteProfileInt(pn::kAdvanced, pn::kAnswerMode, 1), kErrorAccessDenied);
    EXPECT_EQ(settings.DeleteSection(pn::kSettings), kErrorAccessDenied);
    // The value has outlived both the refused overwrite and the refused delete of its section.
    EXPECT_EQ(settings.GetProfileString(pn::kSettings, pn::kAdapterName), "eth0");
    // The entry was never stored before the refused write, so the default 7 shows that no part of
    // the 1 got through.
    EXPECT_EQ(settings.GetProfileInt(pn::kAdvanced, pn::kAnswerMode, 7), 7);
    EXPECT_EQ(store.OpenHandleCount(), 0u);
}

TEST_F(SettingsStoreTest, BadEntryNamesAreRefused) {
    EXPECT_EQ(settings.WriteProfileString(pn::kSettings, "", "x"), kErrorInvalidParameter);
    EXPECT_EQ(settings.WriteProfileString("", "Entry", "x"), kErrorInvalidParameter);
    EXPECT_EQ(settings.WriteProfileString("..", "Entry", "x"), kErrorInvalidParameter);
    // The names are valid here; it is the line break in the value that is refused.
    EXPECT_EQ(settings.WriteProfileString(pn::kSettings, "Entry", "two\nlines"),
              kErrorInvalidParameter);
    // The reader has no error code to return, so a bad section name reads as a missing entry.
    EXPECT_EQ(settings.GetProfileString("..", "Entry", "d"), "d");
}

TEST(ProfileTest, UninstalledProfileIsEmptyAndInstalledOneIsUsed) {
    SetProfile(nullptr);
    // Profile() can be called with nothing installed: it gives a profile that answers with the
    // caller's default.
    EXPECT_EQ(Profile().GetProfileInt(pn::kSettings, pn::kRunMinimized, 3), 3);

    MemoryKeyStore store;
    SettingsStore mine(store, pn::kRootPath);
    ASSERT_EQ(mine.WriteProfileInt(pn::kSettings, pn::kRunMinimized, 1), kErrorSuccess);
    SetProfile(&mine);
    EXPECT_EQ(&Profile(), &mine);
    EXPECT_EQ(Profile().GetProfileInt(pn::kSettings, pn::kRunMinimized, 3), 1);
    // Has to happen before mine goes out of scope, because the installed profile is this very
    // object and not a copy. Left in place, it would dangle for whatever calls Profile() next.
    SetProfile(nullptr);
    EXPECT_EQ(Profile().GetProfileInt(pn::kSettings, pn::kRunMinimized, 3), 3);
}

}  // namespace
}  // namespace vellox
