// The autostart entry: what its Exec line starts, how odd folder names are
// quoted, removal, the folders it makes and the ones it leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/AutostartEntry.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

// Checks the autostart entry against a real folder on disk. Each test gets a fresh temporary
// folder, builds an entry for a folder in or below it, calls Set or Remove, and then reads the
// result back from disk with Read and ExecLine instead of asking the entry. Two tests need no
// entry object: one compares the static ExecValue with a table, the other changes HOME and
// XDG_CONFIG_HOME, which the whole process shares, and has to put them back at its end.
class AutostartEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vellox-autostart-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // mkdtemp replaced the six X characters in place, so only now does pattern hold the name
        // of the folder that exists.
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The entry's Exec line without "Exec=".
    static std::string ExecLine(const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 matches only at the start of the line, so a key that merely
            // ends in "Exec=" is passed over. The first match wins.
            if (line.rfind("Exec=", 0) == 0) return line.substr(5);
        }
        return "(none)";
    }

    fs::path root;
};

TEST_F(AutostartEntryTest, SetMakesTheFolderAndStartsTheProgramOfTheWorkFolder) {
    AutostartEntry entry((root / "config/autostart").string());
    ASSERT_TRUE(entry.Set("/opt/vellox"));
    const std::string text = Read(root / "config/autostart/vellox.desktop");
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(ExecLine(text), "/opt/vellox/vellox");

    // Setting again replaces the entry and leaves no temporary file behind.
    ASSERT_TRUE(entry.Set("/srv/v/"));
    // The trailing slash of "/srv/v/" must not be doubled: the program is /srv/v/vellox.
    EXPECT_EQ(ExecLine(Read(entry.Path())), "/srv/v/vellox");
    int files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(entry.Folder())) ++files;
    EXPECT_EQ(files, 1);
}

struct ExecCase {
    const char* program;
    const char* exec;
};

TEST_F(AutostartEntryTest, ExecValueQuotesAndEscapes) {
    // Two layers of escaping meet here. Inside quotes a $, a double quote or a backslash gets a
    // backslash, and the entry file's own string rule then doubles each backslash. So $HOME ends
    // up with two backslashes before it, and a single backslash becomes four. A percent sign is
    // doubled even without quotes, since a single one starts a field code.
    const ExecCase cases[] = {
        {"/opt/vellox/vellox", "/opt/vellox/vellox"},
        {"/home/a b/vellox", "\"/home/a b/vellox\""},
        {"/tmp/100%/vellox", "/tmp/100%%/vellox"},
        {"/tmp/$HOME/vellox", "\"/tmp/\\\\$HOME/vellox\""},
        {"/tmp/say\"hi\"/vellox", "\"/tmp/say\\\\\"hi\\\\\"/vellox\""},
        {"/tmp/back\\slash/vellox", "\"/tmp/back\\\\\\\\slash/vellox\""},
        {"/tmp/a;rm -rf ~/vellox", "\"/tmp/a;rm -rf ~/vellox\""},
    };
    for (const ExecCase& c : cases) {
        EXPECT_EQ(AutostartEntry::ExecValue(c.program), c.exec) << c.program;
    }
}

TEST_F(AutostartEntryTest, AFolderNameWithALineBreakWritesNothing) {
    AutostartEntry entry(root.string());
    // Written as it stands, this name would end the Exec line early and add a second one, so Set
    // has to fail before any file appears.
    EXPECT_FALSE(entry.Set("/tmp/x\nExec=/bin/evil"));
    EXPECT_FALSE(fs::exists(entry.Path()));
}

TEST_F(AutostartEntryTest, RemoveDeletesTheEntryAndAMissingOneIsNoError) {
    AutostartEntry entry(root.string());
    ASSERT_TRUE(entry.Set("/opt/vellox"));
    EXPECT_TRUE(entry.Remove());
    EXPECT_FALSE(fs::exists(entry.Path()));
    EXPECT_TRUE(entry.Remove());
}

TEST_F(AutostartEntryTest, RemoveTakesALinkAwayButNotItsTarget) {
    std::ofstream(root / "other.desktop") << "[Desktop Entry]\n";
    fs::create_symlink(root / "other.desktop", root / "vellox.desktop");
    AutostartEntry entry(root.string());
    EXPECT_TRUE(entry.Remove());
    // is_symlink looks at the link itself, while exists on the next line shows that the file it
    // pointed at survived.
    EXPECT_FALSE(fs::is_symlink(root / "vellox.desktop"));
    EXPECT_TRUE(fs::exists(root / "other.desktop"));
}

TEST_F(AutostartEntryTest, AFolderThatCannotBeMadeIsLeftAlone) {
    // A plain file where the folder or one of its parents should be.
    std::ofstream(root / "plain") << "x";
    for (const fs::path& folder : {root / "plain", root / "plain/autostart"}) {
        AutostartEntry entry(folder.string());
        EXPECT_FALSE(entry.Set("/opt/vellox")) << folder;
        // Unlike a missing entry in a good folder, which counts as removed, a path that runs
        // through a plain file is reported as a failure.
        EXPECT_FALSE(entry.Remove()) << folder;
    }
    EXPECT_EQ(Read(root / "plain"), "x");
}

TEST_F(AutostartEntryTest, DefaultFolderFollowsTheConfigurationHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because setenv may invalidate what getenv returned. The old pointers
    // serve later only to tell a variable that was set from one that was not.
    const std::string keptConfig = savedConfig ? savedConfig : "";
    const char* savedHome = std::getenv("HOME");
    const std::string keptHome = savedHome ? savedHome : "";

    setenv("HOME", "/home/tester", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(AutostartEntry::DefaultFolder(), "/cfg/autostart");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // only absolute paths count
    EXPECT_EQ(AutostartEntry::DefaultFolder(), "/home/tester/.config/autostart");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntry::DefaultFolder(), "/home/tester/.config/autostart");

    // No else is needed: the variable is already unset at this point.
    if (savedConfig) setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
    if (savedHome) {
        setenv("HOME", keptHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace
}  // namespace vellox
