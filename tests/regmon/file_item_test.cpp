// File items: the lines of a section of a text file, watched, asked about
// and put back in place.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "regmon/SectionFile.h"
#include "regmon/regmon_fixture.h"
#include "regmon/regmon_temp_folder.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The tests watch the load and run lines in the [windows] section of a win.ini in a temporary
// folder. StartOnIni takes the present lines as known, WriteIni then changes the file behind the
// monitor's back, and Check compares, asks and carries out the scripted answer. Lines are told
// apart by their key and a number counted per key, as in "run #2", so an inserted line shifts the
// numbers after it. Entries reads the monitor's snapshot, so the monitor has to be started first.
class FileItemTest : public RegMonitorTest {
  protected:
    void SetUp() override {
        RegMonitorTest::SetUp();
        // WINDIR is replaced by the folder given at the start, here windows_. The names after the
        // section are the beginnings of the lines to watch.
        Watch("Wine;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
    }
    // Replaces the whole file. Binary mode keeps the line ends exactly as given, and the stream is
    // closed at the end of the statement, so the next check sees the full text.
    void WriteIni(const std::string& text) { std::ofstream(winIni_, std::ios::binary) << text; }
    std::string ReadIni() {
        std::string text;
        ReadTextFile(winIni_, &text);
        return text;
    }
    CRegMonitor& StartOnIni() { return Start(nullptr, windows_.string()); }
    std::vector<std::string> Entries(int item = 0) {
        std::vector<std::string> entries;
        const CWatchState& state = monitor_->Snapshot()[item];
        for (std::uint32_t j = 0; j < state.count; ++j)
            entries.push_back(state.entryNames[j] + "=" + state.entryValues[j]);
        return entries;
    }

    // Has to come before the two paths, whose initialisers are built from it.
    TempFolder temp_{"fileitem"};
    fs::path windows_ = temp_.Path();
    std::string winIni_ = (windows_ / "win.ini").string();
};

TEST_F(FileItemTest, ReadsTheStartUpLinesOfWinIni) {
    WriteIni("[windows]\nload=\nrun=notepad.exe\nrunonce=x\n\n[desktop]\nrun=no\n");
    auto& monitor = StartOnIni();
    EXPECT_EQ(monitor.WatchEntry(0).file, windows_.string() + "\\win.ini");
    EXPECT_EQ(monitor.Snapshot()[0].kind, "FILE_TX");
    // Names match as beginnings: "runonce=x" counts as a second run line with the value "once=x".
    // An empty "load=" is still an entry, while the run line under [desktop] belongs to another
    // section and is left out.
    EXPECT_THAT(Entries(), ElementsAre("load #1=", "run #1=notepad.exe", "run #2=once=x"));
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

TEST_F(FileItemTest, AnInsertedLineIsAskedAboutAndNoPutsTheFileBack) {
    const std::string original = "; Wine\r\n[windows]\r\nload=\r\nrun=a.exe\r\nrun = b.exe\r\n";
    WriteIni(original);
    auto& monitor = StartOnIni();
    // Known were #1=a.exe and #2=b.exe; now #1=evil.exe, #2=a.exe and #3=b.exe. Compared by
    // number, that makes two changed lines and one new.
    WriteIni("; Wine\r\n[windows]\r\nload=\r\nrun=evil.exe\r\nrun=a.exe\r\nrun = b.exe\r\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    // The lines after the new one are renumbered: two changes and one new,
    // in one question about the file.
    EXPECT_THAT(
        prompter_.Questions(),
        ElementsAre(AllOf(
            ::testing::StartsWith("Record in registry is changed:\n\nNew record...\n"
                                  "Key:              Wine\nValue name: run #1\n"
                                  "Value data:   evil.exe\n"),
            ::testing::HasSubstr(
                "\n\nPlace: Wine\nFile: " + winIni_ +
                "\nWhat changed: 2 lines changed, 1 line added\n- a.exe\n+ evil.exe\n- b.exe\n"
                "+ a.exe\n+ b.exe\n"
                "Yes keeps it as it is now: the change is accepted and not asked about again.\nNo "
                "removes the 1 new line.\n"
                "No writes back the earlier 2 lines."))));
    EXPECT_THAT(prompter_.Messages(), IsEmpty());
    // The comment line, the line ends and the blanks in "run = b.exe" all have to survive; a line
    // rebuilt from its key and value would fail here.
    EXPECT_EQ(ReadIni(), original);
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

TEST_F(FileItemTest, NoWritesTheOldLineBackAndRemovesANewOne) {
    WriteIni("[windows]\nrun=a.exe\nload=x.exe\n\n[other]\nrun=z\n");
    auto& monitor = StartOnIni();
    // load #1 changes and load #2 is new, so a single No has to write one line back and remove
    // another. The run line under [other] must stay as it is.
    WriteIni("[windows]\nrun=a.exe\nload=evil.exe\nload=new.exe\n\n[other]\nrun=z\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_EQ(prompter_.Questions().size(), 1u);
    EXPECT_EQ(ReadIni(), "[windows]\nrun=a.exe\nload=x.exe\n\n[other]\nrun=z\n");

    WriteIni("[windows]\nrun=b.exe\nload=x.exe\n\n[other]\nrun=z\n");
    prompter_.Script({kAnswerYes});
    monitor.Check();
    // This is the only call to the view: the change answered No before it sent none.
    EXPECT_THAT(view_.calls, ElementsAre("set Wine/run #1=b.exe"));
    // The snapshot lists load before run, although the file has them the other way round.
    EXPECT_THAT(Entries(), ElementsAre("load #1=x.exe", "run #1=b.exe"));
    EXPECT_EQ(ReadIni(), "[windows]\nrun=b.exe\nload=x.exe\n\n[other]\nrun=z\n");
}

TEST_F(FileItemTest, ALinkedFileIsReadButNeverWritten) {
    const std::string target = (windows_ / "real.ini").string();
    std::ofstream(target) << "[windows]\nrun=a.exe\n";
    fs::create_symlink(target, winIni_);
    auto& monitor = StartOnIni();
    EXPECT_THAT(Entries(), ElementsAre("run #1=a.exe"));
    // Written through the target's own path, so the link stays in place and only the text behind
    // it changes.
    std::ofstream(target) << "[windows]\nrun=evil.exe\n";
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_EQ(prompter_.Questions().size(), 1u);
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre(StartsWith("Error calling RegSetValueEx(...). Error #5")));
    // Told once: the unchanged line is kept, not asked about again.
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    // Putting a new file in place of the old one would have turned the link into a plain file.
    EXPECT_TRUE(fs::is_symlink(winIni_));
    std::string text;
    ReadTextFile(target, &text);
    EXPECT_EQ(text, "[windows]\nrun=evil.exe\n");
}

TEST_F(FileItemTest, AMissingFileIsQuietUntilItAppears) {
    auto& monitor = StartOnIni();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_EQ(monitor.Snapshot()[0].name, "Wine");
    // A missing file is an item with no entries, not an error, so the first line to appear counts
    // as new.
    EXPECT_EQ(monitor.Snapshot()[0].count, 0u);
    WriteIni("[windows]\nrun=evil.exe\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_EQ(prompter_.Questions().size(), 1u);
    // No takes out only the watched line; the section heading and the file itself stay, though
    // neither was there at the start.
    EXPECT_EQ(ReadIni(), "[windows]\n");
}

TEST_F(FileItemTest, AnInteractiveDeleteRemovesTheLineTheTreeShows) {
    WriteIni("[windows]\nrun=a.exe\nrun=b.exe\n");
    auto& monitor = StartOnIni();
    prompter_.Script({kAnswerYes});
    EXPECT_TRUE(monitor.DeleteEntry("Wine", "run #1", true));
    EXPECT_EQ(ReadIni(), "[windows]\nrun=b.exe\n");
    // The snapshot is renumbered at once, without a check: b.exe moves up from #2 to #1.
    EXPECT_THAT(Entries(), ElementsAre("run #1=b.exe"));

    // The line changed behind the tree's back: nothing is removed.
    WriteIni("[windows]\nrun=c.exe\n");
    prompter_.Clear();
    prompter_.Script({kAnswerYes});
    // No check has run since the write, so the snapshot still holds run #1=b.exe while the file
    // says c.exe. The delete goes by the value as well as the number and ends with error 2 rather
    // than removing a line the user never saw.
    EXPECT_FALSE(monitor.DeleteEntry("Wine", "run #1", true));
    EXPECT_THAT(prompter_.Messages(), ElementsAre("Error calling RegDeleteValue. Error #2"));
    EXPECT_EQ(ReadIni(), "[windows]\nrun=c.exe\n");
}

}  // namespace
}  // namespace vellox::testing
