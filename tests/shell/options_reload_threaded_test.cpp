// Saving the Monitor page while the monitor thread copies the detection
// settings: every copy is one whole saved state, never a mix of two. A
// GoogleTest program, so that ThreadSanitizer sees our threads only (Qt Test
// runs a watchdog thread of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "engine/DetectionSettings.h"
#include "options_fakes.h"
#include "shell/OptionsRules.h"

using namespace vellox;

TEST(OptionsReload, CopiesSeeWholeStates) {
    test::OptionsWorld world;
    world.adapters.table = {{"eth0", "e1000"}};
    // State A answers nobody and keeps three ports safe; state B answers
    // and keeps one.
    MonitorSettings quiet;
    quiet.noAnswer = true;
    MonitorSettings answering;
    answering.noAnswer = false;
    const std::vector<std::string> portsA = {"80", "135", "139"};
    const std::vector<std::string> portsB = {"21"};
    ASSERT_TRUE(SaveMonitorSettings(quiet, portsA, "eth0", world.Settings(), world.adapters));

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<int> copies{0};
    std::thread monitor([&] {
        while (!done.load()) {
            const DetectionSettings copy = GetDetectionSettings(false);
            const bool isA = copy.answerMode == 1 && copy.safePorts[0] == 139 &&
                             copy.safePorts[1] == 135 && copy.safePorts[2] == 80 &&
                             copy.safePorts[3] == 0;
            const bool isB =
                copy.answerMode == 0 && copy.safePorts[0] == 21 && copy.safePorts[1] == 0;
            if (!isA && !isB) ++mixed;
            ++copies;
        }
    });
    for (int round = 0; round < 200; ++round) {
        const bool a = round % 2 == 1;
        SaveMonitorSettings(a ? quiet : answering, a ? portsA : portsB, "eth0", world.Settings(),
                            world.adapters);
    }
    // Let the copier see the last state at least once before it stops.
    const int seen = copies.load();
    while (copies.load() < seen + 2) std::this_thread::yield();
    done = true;
    monitor.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(GetDetectionSettings(false).answerMode, 1);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
