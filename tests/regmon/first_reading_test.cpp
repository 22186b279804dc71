// A box shown during the first reading (a pipe where a start file should be)
// lets a timer tick run a check: it must wait for the reading's end, so that
// No never deletes a line that was there all along.
#include <sys/stat.h>

#include <filesystem>

#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FirstReading : public GuardHome {};

TEST_F(FirstReading, ATickDuringTheFirstReadingChecksNothing) {
    const std::filesystem::path generators = etc_ / "systemd" / "system-generators";
    std::filesystem::create_directories(generators);
    ASSERT_EQ(::mkfifo((generators / "pipe").c_str(), 0644), 0);
    WriteFile(home_ / ".bashrc", "alias ll='ls -l'\n");
    prompter_.SetFallback(kAnswerNo);
    int ticks = 0;
    prompter_.WhileOpen([&] {
        ++ticks;
        monitor_->Check();
    });
    StartGuard();
    EXPECT_GT(ticks, 0) << "the pipe was not told during the first reading";
    EXPECT_THAT(prompter_.Messages(), ElementsAre(HasSubstr("not a regular file")));
    EXPECT_THAT(prompter_.Questions(), IsEmpty());
    EXPECT_EQ(ReadFile(home_ / ".bashrc"), "alias ll='ls -l'\n");

    // The checks after the reading still see a planted line.
    prompter_.WhileOpen({});
    WriteFile(home_ / ".bashrc", "alias ll='ls -l'\n/tmp/evil\n");
    monitor_->Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("/tmp/evil")));
    EXPECT_EQ(ReadFile(home_ / ".bashrc"), "alias ll='ls -l'\n");
}

}  // namespace
}  // namespace vellox::testing
