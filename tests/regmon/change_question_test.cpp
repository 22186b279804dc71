// One question per changed file: the record texts of its first change, then
// the place, the path, a few diff lines and what No will do; No undoes every
// change of the file and nothing else.
#include <filesystem>

#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The tests put files into a home folder, start the guard so that it takes them as the known
// state, change them and run a check. The order matters: what is written before StartGuard is
// never asked about, and the answers have to be scripted before Check, which asks and acts on them
// within the one call. Afterwards the question texts and the files on disk are compared. The
// prompter keeps its boxes until it is cleared.
class ChangeQuestion : public GuardHome {};

TEST_F(ChangeQuestion, ManyNewLinesOfOneFileAreOneQuestionWithACutDiff) {
    const fs::path bashrc = home_ / ".bashrc";
    WriteFile(bashrc, "# mine\nalias ll='ls -l'\n");
    auto& monitor = StartGuard();
    std::string planted = "# mine\nalias ll='ls -l'\n";
    // The eight lines go below the two known ones, so only they count as added. The question names
    // the first, shows six and counts the rest: 8 - 6 = 2 more lines.
    for (int i = 1; i <= 8; ++i) planted += "evil" + std::to_string(i) + "\n";
    WriteFile(bashrc, planted);
    // One answer has to do for all eight lines.
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(
        prompter_.Questions(),
        ElementsAre(AllOf(
            StartsWith("New record in registry found:\n\n"
                       "Key:              Shell start files\n"
                       "Value name: " +
                       bashrc.string() +
                       ": evil1\n"
                       "Value data:   evil1\n\n"
                       "Do you allow this changes?\n\n"),
            EndsWith(
                "Place: Shell start files\nFile: " + bashrc.string() +
                "\nWhat changed: 8 lines added\n+ evil1\n+ evil2\n+ evil3\n+ evil4\n"
                "+ evil5\n+ evil6\n... 2 more lines\n"
                "Yes keeps it as it is now: the change is accepted and not asked about again.\n"
                "No removes the 8 new lines."))));
    EXPECT_EQ(ReadFile(bashrc), "# mine\nalias ll='ls -l'\n");
    // Drops the question already seen, so that the check below speaks for itself: with the file
    // restored there is nothing left to ask.
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

TEST_F(ChangeQuestion, TwoFilesAreTwoQuestionsAndYesForOneKeepsOnlyIt) {
    WriteFile(home_ / ".bashrc", "a\n");
    WriteFile(home_ / ".profile", "p\n");
    auto& monitor = StartGuard();
    WriteFile(home_ / ".bashrc", "a\nb\nc\n");
    WriteFile(home_ / ".profile", "p\nq\n");
    // Answers are used up in the order of the questions: Yes goes to .bashrc, No to .profile.
    prompter_.Script({kAnswerYes, kAnswerNo});
    monitor.Check();
    EXPECT_THAT(
        prompter_.Questions(),
        ElementsAre(
            HasSubstr("File: " + (home_ / ".bashrc").string() +
                      "\nWhat changed: 2 lines added\n+ b\n+ c\nYes keeps it as it is now: the "
                      "change is accepted and not asked about again.\nNo removes the 2 new lines."),
            HasSubstr("File: " + (home_ / ".profile").string() +
                      "\nWhat changed: 1 line added\n+ q\n"
                      "Yes keeps it as it is now: the change is accepted and not "
                      "asked about again.\nNo removes the 1 new line.\n"
                      "Question 2 of 2 of this check.")));
    EXPECT_EQ(ReadFile(home_ / ".bashrc"), "a\nb\nc\n");
    EXPECT_EQ(ReadFile(home_ / ".profile"), "p\n");
}

// Both cases run against one guard. That works because No undoes each change, so the second round
// starts from the same state as the first.
TEST_F(ChangeQuestion, AWholeFileSaysWhatNoDoesToIt) {
    const fs::path entry = config_ / "autostart" / "app.desktop";
    WriteFile(entry, "[Desktop Entry]\nExec=/usr/bin/app\n");
    auto& monitor = StartGuard();
    const struct {
        const char* what;
        fs::path file;
        std::string content;
        std::string shown;
    } cases[] = {
        {"new entry", config_ / "autostart" / "evil.desktop", "[Desktop Entry]\nExec=/tmp/evil\n",
         "What changed: 1 file added\n+ Exec=/tmp/evil\nYes keeps it as it is now: the change is "
         "accepted and not asked about again.\nNo removes the file."},
        {"changed entry", entry, "[Desktop Entry]\nExec=/tmp/evil\n",
         "What changed: 1 file changed\n- Exec=/usr/bin/app\n+ Exec=/tmp/evil\nYes keeps it as it "
         "is now: the change is accepted and not asked about again.\nNo writes back the earlier "
         "file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty string stands for a missing file, so a file that was not there before must be
        // gone again afterwards.
        const std::string before = fs::exists(c.file) ? ReadFile(c.file) : "";
        WriteFile(c.file, c.content);
        prompter_.Clear();
        prompter_.Script({kAnswerNo});
        monitor.Check();
        // Of the whole file only the Exec line is shown. The new entry has just a plus line and No
        // removes it; the changed one has a minus and a plus line and No writes the earlier
        // content back.
        EXPECT_THAT(prompter_.Questions(), ElementsAre(EndsWith(c.shown)));
        EXPECT_EQ(fs::exists(c.file) ? ReadFile(c.file) : "", before);
    }
}

}  // namespace
}  // namespace vellox::testing
