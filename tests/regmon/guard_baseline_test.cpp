// The accepted state kept between runs: what changed while the program was
// not running is asked about at its next start, the program's own autostart
// entry never is, and a damaged file costs one message, never the guard.
#include <sys/stat.h>

#include <filesystem>

#include "platform/AutostartEntry.h"
#include "platform/ProfileNames.h"
#include "regmon/DefaultWatchList.h"
#include "regmon/GuardBaseline.h"
#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class GuardBaselineTest : public GuardHome {
  protected:
    void SetUp() override {
        GuardHome::SetUp();
        SetGuardBaselineFile(baseline_.string());
    }
    void TearDown() override {
        SetGuardBaselineFile({});
        GuardHome::TearDown();
    }
    // A run of the program: start, some checks, end.
    void Run(int checks = 1) {
        StartGuard();
        for (int i = 0; i < checks; ++i) monitor_->Check();
        monitor_.reset();
    }

    fs::path baseline_ = profile_ / kGuardBaselineName;
};

TEST_F(GuardBaselineTest, ChangesMadeWhileNotRunningAreAskedAtTheNextStart) {
    WriteFile(home_ / ".bashrc", "alias ll='ls -l'\n");
    WriteFile(config_ / "autostart" / "tool.desktop", "[Desktop Entry]\nExec=/usr/bin/tool\n");
    Run();
    // The first start takes what is there without a question.
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(baseline_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Meanwhile, with the program not running:
    WriteFile(home_ / ".bashrc", "alias ll='ls -l'\n/tmp/evil &\n");
    WriteFile(config_ / "autostart" / "tool.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    prompter_.Script({kAnswerNo, kAnswerYes});
    Run();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(AllOf(HasSubstr("Record in registry is changed"),
                                  HasSubstr("Exec=/tmp/evil"), HasSubstr("Exec=/usr/bin/tool")),
                            HasSubstr("/tmp/evil &")));
    EXPECT_EQ(ReadFile(config_ / "autostart" / "tool.desktop"),
              "[Desktop Entry]\nExec=/usr/bin/tool\n");

    // What was accepted stays accepted at the start after.
    prompter_.Clear();
    Run(2);
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_EQ(ReadFile(home_ / ".bashrc"), "alias ll='ls -l'\n/tmp/evil &\n");
}

// The places a newer version adds are taken as they stand, like those of a
// first start (hundreds of system lines must not each be a question), while
// a change in the places watched before is still asked about.
TEST_F(GuardBaselineTest, PlacesNewToTheListAreTakenAsTheyStand) {
    const std::string settings = std::string(profile::kRootPath) + "\\" + profile::kSettings;
    for (const auto& value : DefaultWatchValues()) {
        if (value.since <= 2)
            PutValue(*store_, kHkeyCurrentUser, WatchListKeyPath(), value.name, value.data);
    }
    // A run of the previous version: its list, nothing to add.
    PutValue(*store_, kHkeyCurrentUser, settings, kDefaultListSetting,
             std::to_string(kDefaultWatchListVersion));
    WriteFile(home_ / ".bashrc", "alias ll='ls -l'\n");
    WriteFile(etc_ / "profile.d" / "tools.sh", "export A=1\nexport B=2\nexport C=3\n");
    WriteFile(etc_ / "ld.so.preload", "/usr/lib/libgood.so\n");
    Run();
    ASSERT_THAT(prompter_.Boxes(), IsEmpty());

    WriteFile(home_ / ".bashrc", "alias ll='ls -l'\n/tmp/evil &\n");
    PutValue(*store_, kHkeyCurrentUser, settings, kDefaultListSetting, "2");
    prompter_.Script({kAnswerNo});
    Run();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("/tmp/evil &")));
    EXPECT_EQ(ReadFile(home_ / ".bashrc"), "alias ll='ls -l'\n");

    // From then on the new places are guarded like the others.
    WriteFile(etc_ / "ld.so.preload", "/usr/lib/libgood.so\n/tmp/evil.so\n");
    prompter_.Clear();
    prompter_.Script({kAnswerNo});
    Run();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(AllOf(HasSubstr("Key:              Dynamic linker preload"),
                                  HasSubstr("Value data:   /tmp/evil.so"))));
    EXPECT_EQ(ReadFile(etc_ / "ld.so.preload"), "/usr/lib/libgood.so\n");
}

TEST_F(GuardBaselineTest, ADamagedBaselineIsToldOnceAndReplaced) {
    WriteFile(home_ / ".bashrc", "a\n");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"foreign text", "hello\n"},
        {"a bad escape", "vellox guard baseline 1\nI\tx\nE\ta\\q\tb\tc\n"},
        {"cut short", "vellox guard baseline 1\nI\tx"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(baseline_, c.text);
        prompter_.Clear();
        Run(2);
        EXPECT_THAT(prompter_.Boxes(),
                    ElementsAre(::testing::Field(&ScriptedPrompter::Box::text,
                                                 HasSubstr("could not be read"))));
        std::vector<BaselineItem> items;
        std::string problem;
        EXPECT_EQ(LoadBaseline(baseline_.string(), &items, &problem), BaselineLoad::Loaded);
        prompter_.Clear();
        Run();
        EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    }
}

TEST_F(GuardBaselineTest, OddNamesAndValuesSurviveTheFile) {
    const std::vector<BaselineItem> items{
        {"item\x1fkind", {{"a\nb\\c\td", std::string("\x01\xff\r", 3), "undo\0x"}, {"", "", ""}}},
        {"second", {}}};
    std::string problem;
    ASSERT_TRUE(SaveBaseline(baseline_.string(), items, &problem)) << problem;
    std::vector<BaselineItem> read;
    ASSERT_EQ(LoadBaseline(baseline_.string(), &read, &problem), BaselineLoad::Loaded);
    ASSERT_THAT(read, SizeIs(2));
    EXPECT_EQ(read[0].key, items[0].key);
    ASSERT_THAT(read[0].entries, SizeIs(2));
    EXPECT_EQ(read[0].entries[0].name, items[0].entries[0].name);
    EXPECT_EQ(read[0].entries[0].value, items[0].entries[0].value);
    EXPECT_EQ(read[0].entries[0].undo, items[0].entries[0].undo);
    EXPECT_EQ(read[1].key, "second");
    EXPECT_THAT(read[1].entries, IsEmpty());
}

TEST_F(GuardBaselineTest, TheProgramsOwnAutostartEntryIsNoQuestion) {
    AutostartEntry own((config_ / "autostart").string());
    auto& monitor = StartGuard();
    ASSERT_TRUE(own.Set("/opt/vellox"));
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_THAT(view_.calls, ElementsAre(HasSubstr("add User autostart/vellox.desktop=Exec=")));
    // Written before the first reading (the first start's Options) as well.
    ASSERT_TRUE(own.Remove());
    monitor.Check();
    monitor_.reset();
    prompter_.Clear();
    Run();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    // Removed, it leaves the baseline: a file planted under its name is asked.
    ASSERT_TRUE(own.Set("/opt/vellox"));
    ASSERT_TRUE(own.Remove());
    WriteFile(own.Path(), "[Desktop Entry]\nExec=/tmp/evil\n");
    prompter_.Script({kAnswerNo});
    Run();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("Exec=/tmp/evil")));
    EXPECT_FALSE(fs::exists(own.Path()));
}

TEST_F(GuardBaselineTest, OwnEntryWrittenBeforeTheFirstReadingIsTakenToo) {
    WriteFile(baseline_, "");  // a baseline of an earlier run, empty
    fs::remove(baseline_);
    Run();  // the baseline exists from here
    AutostartEntry own((config_ / "autostart").string());
    CRegMonitor monitor(*store_, prompter_, windows_.string());
    ASSERT_TRUE(own.Set("/opt/vellox"));  // Options, before the page reads
    monitor.ReadInitialState();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

}  // namespace
}  // namespace vellox::testing
