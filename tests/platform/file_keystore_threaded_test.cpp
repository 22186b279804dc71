// Several threads on one file-system store: writers of one section lose no
// line and a reader never sees a file that is half written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "platform/keystore_temp_home.h"

namespace vellox {
namespace {

TEST(FileKeyStoreThreaded, ConcurrentWritersAndReadersOfOneSection) {
    testing::TempHome home;
    FileKeyStore store(home.Home(), home.Config());
    SettingsStore settings(store, profile::kRootPath);
    // A marker pair that every write keeps equal; a torn file would break it.
    ASSERT_EQ(settings.WriteProfileString("Shared", "head", "same"), kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString("Shared", "tail", "same"), kErrorSuccess);

    constexpr int kWriters = 3;
    constexpr int kEntries = 25;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([&, writer] {
            for (int i = 0; i < kEntries; ++i) {
                std::string entry = "w" + std::to_string(writer) + "_" + std::to_string(i);
                if (settings.WriteProfileInt("Shared", entry, i) != kErrorSuccess) failures++;
            }
            writersLeft--;
        });
    }
    std::atomic<int> reads{0};
    threads.emplace_back([&] {
        for (int i = 0; i < 100000 && (writersLeft.load() > 0 || i < 10); ++i) {
            if (settings.GetProfileString("Shared", "head") != "same" ||
                settings.GetProfileString("Shared", "tail") != "same") {
                failures++;
            }
            reads++;
        }
    });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(reads.load(), 10);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kEntries; ++i) {
            std::string entry = "w" + std::to_string(writer) + "_" + std::to_string(i);
            EXPECT_EQ(settings.GetProfileInt("Shared", entry, -1), i) << entry;
        }
    }
}

}  // namespace
}  // namespace vellox
