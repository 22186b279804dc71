// The monitor on the file-system store in a home folder of its own: the
// default watch list guards the autostart and systemd places, and a refused
// change is undone on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "regmon/regmon_child_process.h"
#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FileStoreEndToEnd : public GuardHome {
  protected:
    FileStoreEndToEnd() {
        fs::create_directories(etc_ / "xdg" / "autostart");
        fs::create_directories(etc_ / "systemd" / "system" / "multi-user.target.wants");
        fs::create_directories(system_ / "lib" / "systemd" / "system");
    }

    // Starts the monitor and lets `ticks` timer ticks go by.
    void StartAndTick(int ticks = 0) {
        StartGuard();
        for (int i = 0; i < ticks; ++i) monitor_->Check();
    }
    // Ticks until a question is asked, at most `ticks` times; the number of
    // ticks it took, or 0.
    int TicksUntilAsked(int ticks) {
        for (int i = 1; i <= ticks; ++i) {
            monitor_->Check();
            if (!prompter_.Questions().empty()) return i;
        }
        return 0;
    }

    fs::path autostart_ = config_ / "autostart";
};

constexpr char kDesktop[] = "[Desktop Entry]\nType=Application\nName=Tool\nExec=/usr/bin/tool\n";

TEST_F(FileStoreEndToEnd, ANewAutostartEntryIsAskedAboutAndNoDeletesIt) {
    StartAndTick();
    // The default list made the user's autostart folder, so it is watched.
    ASSERT_TRUE(fs::is_directory(autostart_));
    EXPECT_TRUE(fs::is_directory(config_ / "systemd" / "user"));
    EXPECT_TRUE(fs::exists(config_ / "Brisovan Corp." / "Vellox" / "Registry monitor"));
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    WriteFile(autostart_ / "evil.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    WriteFile(autostart_ / "other.desktop", kDesktop);
    prompter_.Script({kAnswerNo, kAnswerYes});
    // The loop ends at the first tick with a question, so both entries must come up in that same
    // check for the list below to match.
    EXPECT_GE(TicksUntilAsked(2), 1);
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Key:              User autostart\n"
                                      "Value name: evil.desktop\nValue data:   Exec=/tmp/evil"),
                            HasSubstr("Value name: other.desktop")));
    EXPECT_FALSE(fs::exists(autostart_ / "evil.desktop"));
    EXPECT_EQ(ReadFile(autostart_ / "other.desktop"), kDesktop);
    EXPECT_THAT(view_.calls, ElementsAre("add User autostart/other.desktop=Exec=/usr/bin/tool"));
    prompter_.Clear();
    monitor_->Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

// A file whose name holds a backslash is an entry like any other: it is
// asked about and No deletes that very file.
TEST_F(FileStoreEndToEnd, AnEntryNamedWithABackslashDoesNotHide) {
    StartAndTick();
    // On Linux a backslash is an ordinary character in a file name, while in key paths it parts
    // the names. Taken for a separator, it would point to evil.desktop in a folder "a", and the
    // file would be missed or the delete would go astray.
    WriteFile(autostart_ / "a\\evil.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    prompter_.Script({kAnswerNo});
    EXPECT_GE(TicksUntilAsked(2), 1);
    EXPECT_THAT(
        prompter_.Questions(),
        ElementsAre(HasSubstr("Value name: a\\evil.desktop\nValue data:   Exec=/tmp/evil")));
    EXPECT_FALSE(fs::exists(autostart_ / "a\\evil.desktop"));
}

TEST_F(FileStoreEndToEnd, AChangedExecLineAnsweredNoIsWrittenBack) {
    fs::create_directories(autostart_);
    const std::string original =
        "# launcher\n[Desktop Entry]\nName=Tool\nExec=/usr/bin/tool --quiet\nTerminal=false\n";
    WriteFile(autostart_ / "tool.desktop", original);
    WriteFile(system_ / "etc" / "xdg" / "autostart" / "sys.desktop", kDesktop);
    StartAndTick(1);
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    WriteFile(autostart_ / "tool.desktop",
              "# launcher\n[Desktop Entry]\nName=Tool\nExec=/tmp/evil\nTerminal=false\n");
    prompter_.Script({kAnswerNo});
    monitor_->Check();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Value data:   Exec=/tmp/evil\n\nOld record...\n"
                                      "Key:              User autostart\n"
                                      "Value name: tool.desktop\n"
                                      "Value data:   Exec=/usr/bin/tool --quiet")));
    // Only the Exec line is shown in the question, but the comment, the order and the other lines
    // have to come back as well.
    EXPECT_EQ(ReadFile(autostart_ / "tool.desktop"), original);
}

TEST_F(FileStoreEndToEnd, ANewServiceLinkAnsweredNoIsRemovedAndItsTargetKept) {
    const fs::path wants = system_ / "etc" / "systemd" / "system" / "multi-user.target.wants";
    const fs::path unit = system_ / "lib" / "systemd" / "system" / "evil.service";
    WriteFile(unit, "[Service]\nExecStart=/tmp/evil\n");
    // The target lies outside the temporary folder and need not exist: the value of a unit link is
    // the path it points to.
    fs::create_symlink("/lib/systemd/system/ssh.service", wants / "ssh.service");
    StartAndTick(1);
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    fs::create_symlink(unit, wants / "evil.service");
    prompter_.Script({kAnswerNo});
    monitor_->Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("Key:              System units\n"
                                                             "Value name: " +
                                                             (wants / "evil.service").string() +
                                                             "\nValue data:   " + unit.string())));
    // Asks about the link itself, since exists() would follow it to the target.
    EXPECT_FALSE(fs::is_symlink(wants / "evil.service"));
    EXPECT_TRUE(fs::is_symlink(wants / "ssh.service"));
    EXPECT_EQ(ReadFile(unit), "[Service]\nExecStart=/tmp/evil\n");
}

// A registry value's question says where the value lies: a value of a
// folder key is a link in the folder.
TEST_F(FileStoreEndToEnd, ARegistryValueQuestionSaysWhereTheValueLies) {
    const fs::path links = config_ / "links";
    fs::create_directories(links);
    fs::create_directories(config_ / "Brisovan Corp." / "Vellox");
    WriteFile(config_ / "Brisovan Corp." / "Vellox" / "Registry monitor",
              "Links;REG_VAL=HKEY_CURRENT_USER\\.config\\links\n");
    StartAndTick(1);
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    fs::create_symlink("/tmp/evil", links / "evil");
    prompter_.Script({kAnswerNo});
    monitor_->Check();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Do you allow this changes?\n\nPlace: Links\nPath: " +
                                      (links / "evil").string() +
                                      "\nWhat changed: 1 value added\nYes keeps it as it is now: "
                                      "the change is accepted and not asked about again.\nNo "
                                      "deletes the new value.")));
    EXPECT_FALSE(fs::is_symlink(links / "evil"));
}

TEST_F(FileStoreEndToEnd, ALinkedAutostartEntryIsWatchedAsALink) {
    const fs::path elsewhere = home_ / "tool.desktop";
    WriteFile(elsewhere, kDesktop);
    StartAndTick();
    fs::create_symlink(elsewhere, autostart_ / "tool.desktop");
    prompter_.Script({kAnswerNo});
    monitor_->Check();
    // Unlike a unit link, an autostart link shows both its target and the Exec line read through
    // it.
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Key:              User autostart\n"
                                      "Value name: tool.desktop\nValue data:   (link to " +
                                      elsewhere.string() + ") Exec=/usr/bin/tool")));
    EXPECT_FALSE(fs::is_symlink(autostart_ / "tool.desktop"));
    // Deleting must act on the link; following it would remove the user's file elsewhere.
    EXPECT_EQ(ReadFile(elsewhere), kDesktop);
}

// Root writes into every folder, so the refusal is seen by a child process
// that runs as nobody; the parent makes the change it is asked about.
TEST_F(FileStoreEndToEnd, ARefusedSystemWriteIsToldOnceAndChangesNothing) {
    const fs::path systemAutostart = system_ / "etc" / "xdg" / "autostart";
    StartAndTick();  // writes the default list
    // The child starts a monitor of its own on the profile written here; with the default list in
    // place, its start does not have to write one.
    monitor_.reset();
    // Deleting a file needs write permission on its folder. With 0755 the child can list these
    // folders but remove nothing from them.
    if (::geteuid() == 0) {
        // Let nobody read the profile and the home folder.
        for (const auto& entry : fs::recursive_directory_iterator(temp_.Path()))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The child takes its snapshot, the parent adds the entry, the child
    // checks and answers No.
    const pid_t child = StartUnprivilegedChild([&] {
        char byte = 0;
        Start(store_.get(), windows_.string());
        const bool quietStart = prompter_.Boxes().empty();
        // Reports that the snapshot is taken, then blocks until the parent has added the file;
        // without this wait the entry could already be in the snapshot and would not be asked
        // about.
        if (::write(toParent[1], "s", 1) != 1 || ::read(toChild[0], &byte, 1) != 1) return 4;
        prompter_.Script({kAnswerNo});
        monitor_->Check();
        const auto messages = prompter_.Messages();
        const bool told = prompter_.Questions().size() == 1 && messages.size() == 1 &&
                          messages[0].starts_with("Error calling RegDeleteValue. Error #5") &&
                          messages[0].find("access denied") != std::string::npos;
        // The same unchanged entry is not put again at every check.
        prompter_.Clear();
        monitor_->Check();
        const bool quietAfter = prompter_.Boxes().empty() && monitor_->KeptEntries().size() == 1;
        // The child's findings do not reach the parent's test result by themselves, so the outcome
        // travels as the exit code. A wrong start or first check gives 5 whatever follows; 6 means
        // those were right but the second check asked again or did not keep exactly one entry.
        return quietStart && told ? (quietAfter ? 0 : 6) : 5;
    });
    ::close(toParent[1]);  // the read below ends when the child is gone
    char byte = 0;
    if (::read(toParent[0], &byte, 1) == 1)
        WriteFile(systemAutostart / "evil.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    (void)!::write(toChild[1], "g", 1);
    const int code = WaitForChild(child);
    // The parent keeps its own read end of toChild open until here, so the "g" above cannot raise
    // SIGPIPE even if the child has already ended.
    for (int fd : {toParent[0], toChild[0], toChild[1]}) ::close(fd);
    EXPECT_EQ(code, 0) << "4: pipe, 5: not told as expected, 6: asked again";
    EXPECT_EQ(ReadFile(systemAutostart / "evil.desktop"), "[Desktop Entry]\nExec=/tmp/evil\n");
}

TEST_F(FileStoreEndToEnd, AWinIniRunLineAnsweredNoIsWrittenBack) {
    // An empty run= line is an entry with an empty value, so filling it in is a change of run #1
    // and is undone by writing the line back, not by deleting it.
    const std::string original = "[windows]\r\nload=\r\nrun=\r\n\r\n[desktop]\r\nWallpaper=x\r\n";
    WriteFile(windows_ / "win.ini", original);
    StartAndTick(1);
    WriteFile(windows_ / "win.ini",
              "[windows]\r\nload=\r\nrun=C:\\evil.exe\r\n\r\n[desktop]\r\nWallpaper=x\r\n");
    prompter_.Script({kAnswerNo});
    monitor_->Check();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Key:              Wine win.ini\nValue name: run #1")));
    EXPECT_EQ(ReadFile(windows_ / "win.ini"), original);
}

}  // namespace
}  // namespace vellox::testing
