// Loading the detection settings from the profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DetectionSettings.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

class DetectionSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetProfile(&settings);
        GetDetectionSettings(true);  // the record is program-wide: start from the empty profile
    }
    void TearDown() override { SetProfile(nullptr); }

    void SafePorts(const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(settings.WriteProfileString(profile::kSafeports,
                                                  "port" + std::to_string(i + 1), texts[i]),
                      kErrorSuccess);
        }
    }
    // The safe-port table up to and without its terminating 0.
    static std::vector<int> Table(const DetectionSettings& record) {
        std::vector<int> ports;
        for (int i = 0; i < kSafePortSlots && record.safePorts[i] != 0; ++i) {
            ports.push_back(record.safePorts[i]);
        }
        return ports;
    }

    MemoryKeyStore store;
    SettingsStore settings{store, profile::kRootPath};
};

TEST_F(DetectionSettingsTest, EmptyProfileAnswersAndHasNoSafePort) {
    DetectionSettings record = GetDetectionSettings(true);
    EXPECT_EQ(record.answerMode, 0);
    EXPECT_EQ(record.safePorts[0], 0);
}

TEST_F(DetectionSettingsTest, AnswerModeOutsideZeroToTwoKeepsTheOldValue) {
    const struct {
        const char* stored;
        int expected;
    } steps[] = {{"1", 1}, {"5", 1}, {"2", 2}, {"-1", 2}, {"0", 0}, {"3", 0}, {"x", 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.stored);
        ASSERT_EQ(
            settings.WriteProfileString(profile::kAdvanced, profile::kAnswerMode, step.stored),
            kErrorSuccess);
        EXPECT_EQ(GetDetectionSettings(true).answerMode, step.expected);
        EXPECT_EQ(GetDetectionSettings(false).answerMode, step.expected);
    }
    // A missing entry reads as 0, which is taken.
    ASSERT_EQ(settings.WriteProfileInt(profile::kAdvanced, profile::kAnswerMode, 2), kErrorSuccess);
    GetDetectionSettings(true);
    ASSERT_EQ(settings.DeleteSection(profile::kAdvanced), kErrorSuccess);
    EXPECT_EQ(GetDetectionSettings(true).answerMode, 0);
}

TEST_F(DetectionSettingsTest, SafePortTextsConvertLikeTheCLibrary) {
    const struct {
        std::vector<std::string> entries;
        std::vector<int> table;
    } cases[] = {
        {{"139", "", "445"}, {139}},     // the walk stops at the first empty entry
        {{"139", "abc", "445"}, {139}},  // "abc" is 0 and ends the table there
        {{"139x", " 445", "+25"}, {139, 445, 25}},
        {{"-7", "99999", "65536"}, {-7, 99999, 65536}},  // stored, never match a port
        {{"21", "0", "80"}, {21}},
        {{"\t 8080 tail"}, {8080}},
        {{"99999999999"}, {2147483647}},
        {{"-99999999999"}, {-2147483647 - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries[0] + "," + (c.entries.size() > 1 ? c.entries[1] : ""));
        ASSERT_EQ(settings.DeleteSection(profile::kSafeports), kErrorSuccess);
        SafePorts(c.entries);
        DetectionSettings record = GetDetectionSettings(true);
        EXPECT_EQ(Table(record), c.table);
    }
    // "abc" leaves its 0 in the table, and the entry after it is still stored behind it.
    ASSERT_EQ(settings.DeleteSection(profile::kSafeports), kErrorSuccess);
    SafePorts({"139", "abc", "445"});
    DetectionSettings record = GetDetectionSettings(true);
    EXPECT_EQ(record.safePorts[0], 139);
    EXPECT_EQ(record.safePorts[1], 0);
    EXPECT_EQ(record.safePorts[2], 445);
    EXPECT_EQ(record.safePorts[3], 0);
}

TEST_F(DetectionSettingsTest, HundredthSafePortIsNotTaken) {
    std::vector<std::string> hundred;
    for (int i = 1; i <= 100; ++i) hundred.push_back(std::to_string(1000 + i));
    SafePorts(hundred);
    DetectionSettings record = GetDetectionSettings(true);
    EXPECT_EQ(record.safePorts[0], 1001);
    EXPECT_EQ(record.safePorts[98], 1099);
    EXPECT_EQ(record.safePorts[99], 0);  // the table keeps its terminating 0
}

TEST_F(DetectionSettingsTest, ReloadReplacesTheWholeTable) {
    SafePorts({"21", "22", "23", "24"});
    GetDetectionSettings(true);
    ASSERT_EQ(settings.DeleteSection(profile::kSafeports), kErrorSuccess);
    SafePorts({"80"});
    DetectionSettings record = GetDetectionSettings(true);
    EXPECT_EQ(Table(record), std::vector<int>{80});
    for (int i = 1; i < kSafePortSlots; ++i) EXPECT_EQ(record.safePorts[i], 0) << i;
    // A copy without reload sees the same, and later profile changes only after a reload.
    SafePorts({"443"});
    EXPECT_EQ(Table(GetDetectionSettings(false)), std::vector<int>{80});
    EXPECT_EQ(Table(GetDetectionSettings(true)), std::vector<int>{443});
}

}  // namespace
}  // namespace vellox
