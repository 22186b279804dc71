// Reloads on one thread against copies on another: a copy is always one
// whole record, never part old and part new.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/DetectionSettings.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

// A profile whose answer mode and 99 safe ports all carry one mark.
struct MarkedProfile {
    explicit MarkedProfile(int mark) : mark(mark) {
        EXPECT_EQ(settings.WriteProfileInt(profile::kAdvanced, profile::kAnswerMode, mark),
                  kErrorSuccess);
        for (int i = 1; i < kSafePortSlots; ++i) {
            EXPECT_EQ(settings.WriteProfileInt(profile::kSafeports, "port" + std::to_string(i),
                                               mark * 1000 + i),
                      kErrorSuccess);
        }
    }
    int mark;
    MemoryKeyStore store;
    SettingsStore settings{store, profile::kRootPath};
};

// The mark of a whole record, or -1 when its fields come from different profiles.
int MarkOf(const DetectionSettings& record) {
    const int mark = record.answerMode;
    for (int i = 1; i < kSafePortSlots; ++i) {
        if (record.safePorts[i - 1] != mark * 1000 + i) return -1;
    }
    return record.safePorts[kSafePortSlots - 1] == 0 ? mark : -1;
}

TEST(DetectionSettingsThreaded, CopyNeverSeesAHalfReloadedRecord) {
    MarkedProfile one(1), two(2);
    SetProfile(&one.settings);
    ASSERT_EQ(MarkOf(GetDetectionSettings(true)), 1);

    constexpr int kReloads = 300;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> copies{0};
    std::thread copier([&] {
        started.store(true);
        // Bounded even if the reloader stopped early.
        for (int i = 0; i < 1000000 && !done.load(); ++i) {
            if (MarkOf(GetDetectionSettings(false)) < 0) torn.fetch_add(1);
            copies.fetch_add(1);
        }
    });
    while (!started.load()) std::this_thread::yield();
    for (int i = 0; i < kReloads; ++i) {
        SetProfile(i % 2 ? &one.settings : &two.settings);
        const int mark = MarkOf(GetDetectionSettings(true));
        if (mark != (i % 2 ? 1 : 2)) torn.fetch_add(1);
    }
    done.store(true);
    copier.join();
    SetProfile(nullptr);

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(copies.load(), 0);
}

}  // namespace
}  // namespace vellox
