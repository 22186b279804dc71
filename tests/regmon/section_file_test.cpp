/*
 * Checks how watched sections of ini-style files are scanned, named and edited. ScanSection turns
 * lines into entries named "prefix #n", ParseSectionEntryName takes such a name apart again, and
 * RewriteSectionLine uses the same section, prefix and number to find the one line it may change.
 * The first two are tested with tables of strings held in memory, while the rewriting tests use a
 * real win.ini in a temporary folder, since modes, links and refused writes are part of what they
 * check. After a refused rewrite the file is read back to show that its text is unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/KeyStore.h"
#include "regmon/SectionFile.h"
#include "regmon/regmon_child_process.h"
#include "regmon/regmon_temp_folder.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

// Flattens the entries so that one string comparison covers names, values, count and order. The
// '|' closes each entry, which keeps trailing blanks visible, and an empty list gives "".
std::string Describe(const std::vector<SectionEntry>& entries) {
    std::string text;
    for (const auto& e : entries) text += e.name + "=" + e.value + "|";
    return text;
}

// Numbers run separately for each prefix. In the first case "run=notepad.exe" is run #1 and
// "runonce=x" run #2, because it also begins with "run"; its value "once=x" is what follows the
// prefix, and its '=' stays because it is not leading.
TEST(ScanSection, ReadsThePrefixedLinesOfTheSection) {
    struct Case {
        const char* what;
        const char* content;
        const char* section;
        const char* prefixes;
        const char* entries;
    } cases[] = {
        {"win.ini: a prefix also matches longer names",
         "[windows]\nload=\nrun=notepad.exe\nrunonce=x\n", "[windows]", "load;run;",
         "load #1=|run #1=notepad.exe|run #2=once=x|"},
        {"leading '=' and blanks go, inner and trailing ones stay", "[w]\nrun = =\t a b \n", "[w]",
         "run;", "run #1=a b |"},
        {"the scan runs past the next header, up to an empty line",
         "[w]\nrun=a\n[other]\nrun=b\n\nrun=c\n", "[w]", "run;", "run #1=a|run #2=b|"},
        {"a prefix list without a final ';' loses its last prefix", "[w]\nload=1\nrun=2\n", "[w]",
         "load;run", "load #1=1|"},
        {"the section line is a whole line, case included", "[Windows]\nrun=a\n [w]\nrun=b\n",
         "[windows]", "run;", ""},
        {"the first matching section counts", "[w]\nrun=a\n\n[w]\nrun=b\n", "[w]", "run;",
         "run #1=a|"},
        {"prefixes are compared with their case", "[w]\nRun=a\nrun=b\n", "[w]", "run;",
         "run #1=b|"},
        {"CRLF lines: the CR is part of the line end", "[w]\r\nrun=a\r\n\r\nrun=b\r\n", "[w]",
         "run;", "run #1=a|"},
        {"a last line without a line end counts", "[w]\nrun=a", "[w]", "run;", "run #1=a|"},
        {"an empty prefix matches every line", "[w]\na\nb\n", "[w]", ";", " #1=a| #2=b|"},
        {"no section, no entries", "run=a\n", "[w]", "run;", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(ScanSection(c.content, c.section, c.prefixes)), c.entries) << c.what;
    }
}

// The last " #" splits the name, so "a #b #12" gives "a #b" and 12, and an empty prefix is
// allowed. The number starts at 1, has no sign, leading zero or trailing text, and must fit an
// int, which 99999999999 does not.
TEST(ParseSectionEntryName, AcceptsOnlyNamesTheScanMakes) {
    const struct {
        const char* name;
        bool ok;
        const char* prefix;
        int number;
    } cases[] = {
        {"run #1", true, "run", 1}, {"a #b #12", true, "a #b", 12},
        {" #3", true, "", 3},       {"run #0", false, "", 0},
        {"run #-1", false, "", 0},  {"run #01", false, "", 0},
        {"run #1x", false, "", 0},  {"run#1", false, "", 0},
        {"run #", false, "", 0},    {"run #99999999999", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string prefix;
        int number = 0;
        ASSERT_EQ(ParseSectionEntryName(c.name, &prefix, &number), c.ok) << c.name;
        // For a refused name the prefix and number in the table are only fillers and are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(prefix, c.prefix) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

class RewriteSectionLineTest : public ::testing::Test {
  protected:
    // Opening truncates the file, so a second call starts afresh, and binary mode keeps CR and LF
    // as given. The unnamed stream closes at the end of the statement, so the text is on disk
    // before the next call.
    void Write(const std::string& text, const std::string& path = {}) {
        std::ofstream(path.empty() ? path_ : path, std::ios::binary) << text;
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    std::string Read(const std::string& path = {}) {
        std::string text;
        EXPECT_TRUE(ReadTextFile(path.empty() ? path_ : path, &text));
        return text;
    }

    // These three must stay in this order: members are initialised as declared, and each one is
    // built from the one before.
    testing::TempFolder temp_{"section"};
    fs::path folder_ = temp_.Path();
    std::string path_ = (folder_ / "win.ini").string();
};

TEST_F(RewriteSectionLineTest, OnlyRegularFilesAreRead) {
    Write("[w]\nrun=a\n");
    fs::create_symlink(path_, folder_ / "link.ini");
    ASSERT_EQ(::mkfifo((folder_ / "pipe.ini").c_str(), 0600), 0);
    std::string text;
    EXPECT_TRUE(ReadTextFile((folder_ / "link.ini").string(), &text));
    EXPECT_EQ(text, "[w]\nrun=a\n");
    // A pipe would block the reading for ever; a folder has no lines.
    for (const char* name : {"pipe.ini", "", "missing.ini"})
        EXPECT_FALSE(ReadTextFile((folder_ / name).string(), &text)) << name;
    // The "" in the loop is joined to folder_ and so names the folder itself; here the path as a
    // whole is empty.
    EXPECT_FALSE(ReadTextFile("", &text));
}

// The number counts only lines with the given prefix: "run" 2 is run=b, although load=x stands
// between. A null replacement removes the line.
TEST_F(RewriteSectionLineTest, ReplacesOrRemovesOnlyTheNamedLine) {
    const std::string before = "; comment\r\n[windows]\r\nrun=a\r\nload=x\r\nrun=b\r\n\r\nrun=c";
    const std::string replacement = "run=old";
    const struct {
        const char* what;
        int number;
        const char* expected;
        const std::string* replacement;
        const char* after;
    } cases[] = {
        {"second run line rewritten, CRLF kept", 2, "run=b", &replacement,
         "; comment\r\n[windows]\r\nrun=a\r\nload=x\r\nrun=old\r\n\r\nrun=c"},
        {"first run line removed with its line end", 1, "run=a", nullptr,
         "; comment\r\n[windows]\r\nload=x\r\nrun=b\r\n\r\nrun=c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(before);
        EXPECT_EQ(
            RewriteSectionLine(path_, "[windows]", "run", c.number, c.expected, c.replacement),
            kErrorSuccess);
        // Comparing the whole text also shows that the CRLFs and the last line without a line end
        // are left alone.
        EXPECT_EQ(Read(), c.after);
    }
}

TEST_F(RewriteSectionLineTest, ChangesNothingWhenTheLineIsNotAsShown) {
    const std::string before = "[windows]\nrun=a\n\nrun=c\n";
    const std::string replacement = "run=x";
    Write(before);
    // Changed meanwhile; past the empty line; beyond the last line.
    EXPECT_EQ(RewriteSectionLine(path_, "[windows]", "run", 1, "run=b", &replacement),
              kErrorLineNotAsExpected);
    // Only run=a stands before the empty line, so there is no second "run" line to find, even
    // though the expected text exists further down.
    EXPECT_EQ(RewriteSectionLine(path_, "[windows]", "run", 2, "run=c", nullptr),
              kErrorLineNotAsExpected);
    // A section that is not in the file gives the same code as a changed line.
    EXPECT_EQ(RewriteSectionLine(path_, "[other]", "run", 1, "run=a", nullptr),
              kErrorLineNotAsExpected);
    // A replacement may not smuggle in lines of its own.
    const std::string twoLines = "run=a\nrun=evil";
    // The expected line does match here, so the refusal can come only from the line break in the
    // replacement.
    EXPECT_EQ(RewriteSectionLine(path_, "[windows]", "run", 1, "run=a", &twoLines),
              kErrorInvalidParameter);
    EXPECT_EQ(RewriteSectionLine((folder_ / "missing.ini").string(), "[windows]", "run", 1, "run=a",
                                 nullptr),
              kErrorFileNotFound);
    EXPECT_EQ(Read(), before);
}

TEST_F(RewriteSectionLineTest, KeepsTheModeAndLeavesNoTemporaryFile) {
    Write("[w]\nrun=a\n");
    // Set explicitly, because the mode a new file gets depends on the umask.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(RewriteSectionLine(path_, "[w]", "run", 1, "run=a", nullptr), kErrorSuccess);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The rewritten file must be the folder's only entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(RewriteSectionLineTest, NeverWritesThroughASymbolicLink) {
    const std::string target = (folder_ / "elsewhere.ini").string();
    Write("[w]\nrun=a\n", target);
    fs::create_symlink(target, path_);
    EXPECT_EQ(RewriteSectionLine(path_, "[w]", "run", 1, "run=a", nullptr), kErrorAccessDenied);
    // Putting a new file in place of the link would leave the target intact too, so the link
    // itself is checked as well.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(Read(target), "[w]\nrun=a\n");
}

TEST_F(RewriteSectionLineTest, AFolderThatRefusesWritesChangesNothing) {
    Write("[w]\nrun=a\n");
    ::chmod(path_.c_str(), 0644);
    ::chmod(folder_.c_str(), 0555);
    // Root would pass the folder's mode check, hence the child. Only its exit code comes back, cut
    // to the low 8 bits, so a failed EXPECT inside the lambda would go unnoticed here. The child
    // ends with _exit, which skips destructors and so leaves the temporary folder to the parent.
    const int code = testing::ExitCodeAsUnprivilegedChild([&] {
        return static_cast<int>(RewriteSectionLine(path_, "[w]", "run", 1, "run=a", nullptr));
    });
    ::chmod(folder_.c_str(), 0755);
    EXPECT_EQ(code, kErrorAccessDenied);
    EXPECT_EQ(Read(), "[w]\nrun=a\n");
}

}  // namespace
}  // namespace vellox
