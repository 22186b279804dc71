// Output files another user cannot touch: created for the owner alone, and
// refused when a link, a folder, a FIFO or a file of another user stands in
// their place, without waiting on a FIFO and without touching what a link
// points to; and the cut back of a torn end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/OutputFile.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vellox-output-XXXXXX";
        dir = mkdtemp(pattern);
        savedMask = umask(022);
    }
    void TearDown() override {
        umask(savedMask);
        fs::remove_all(dir);
    }
    fs::path dir;
    mode_t savedMask = 022;
};

TEST_F(OutputFileTest, NewFilesAreTheOwnersAloneAndTheUmaskOnlyTightens) {
    const struct {
        mode_t mask;
        unsigned mode;
    } cases[] = {{0, 0600}, {022, 0600}, {077, 0600}, {0277, 0400}};
    for (const auto& c : cases) {
        const fs::path path = dir / ("out-" + std::to_string(c.mask));
        umask(c.mask);
        const OutputFileOpening opening = OpenOutputFile(path);
        ASSERT_GE(opening.fd, 0) << opening.problem;
        ASSERT_EQ(write(opening.fd, "x\n", 2), 2);
        // Opened to append: a second writer's line goes after the first.
        const int flags = fcntl(opening.fd, F_GETFL);
        EXPECT_TRUE(flags & O_APPEND);
        EXPECT_FALSE(flags & O_NONBLOCK);
        close(opening.fd);
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode) << "umask " << std::oct << c.mask;
    }
}

TEST_F(OutputFileTest, WhatIsNoFileOfTheUsersOwnIsRefused) {
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep\n";
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        int error;
        bool needsRoot;
    } cases[] = {{"link", ELOOP, false},
                 {"folder", EISDIR, false},
                 {"fifo", EINVAL, false},
                 {"device", EINVAL, false},
                 {"foreign", EPERM, true}};
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;
        const fs::path path = dir / c.name;
        const std::string kind = c.name;
        if (kind == "link") {
            fs::create_symlink(victim, path);
        } else if (kind == "folder") {
            fs::create_directory(path);
        } else if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "device") {
            if (!root) continue;
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        } else {
            std::ofstream(path) << "theirs\n";
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        const OutputFileOpening opening = OpenOutputFile(path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << kind;
        EXPECT_EQ(opening.fd, -1) << kind;
        EXPECT_EQ(opening.error, c.error) << kind;
        EXPECT_FALSE(opening.problem.empty()) << kind;
    }
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "keep\n");
}

// What a writer that died mid-write leaves is cut back to the end of the
// last whole record, which ends in its mark at the start of a line; what
// holds no such end in the tail it looks at is kept.
TEST_F(OutputFileTest, ATornRecordIsCutBackToTheLastWholeOne) {
    const std::string sep = "---\r\n";
    const struct {
        const char* name;
        std::string text;
        std::string recordEnd;
        std::string after;
    } cases[] = {
        {"whole", "a\r\n" + sep + "b\r\n" + sep, sep, "a\r\n" + sep + "b\r\n" + sep},
        {"torn record", "a\r\n" + sep + "b\r\nc", sep, "a\r\n" + sep},
        {"torn separator", "a\r\n" + sep + "b\r\n--", sep, "a\r\n" + sep},
        {"mark inside a line", "a\r\n" + sep + "b" + sep, sep, "a\r\n" + sep},
        {"only a torn record", "Type of att", sep, ""},
        {"mark at the very start", sep + "x", sep, sep},
        {"empty", "", sep, ""},
        {"torn line", "{\"a\":1}\n{\"b\":", "\n", "{\"a\":1}\n"},
        {"whole lines", "{\"a\":1}\n", "\n", "{\"a\":1}\n"},
        {"one torn line", "{\"b\":", "\n", ""},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "torn";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CutToLastWholeRecord(fd, static_cast<off_t>(c.text.size()), c.recordEnd),
                  static_cast<off_t>(c.after.size()))
            << c.name;
        close(fd);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.after) << c.name;
    }

    // A tail longer than the look-back with no record end in it is kept.
    const fs::path path = dir / "foreign";
    const std::string text = sep + std::string(kTornTailLimit + 10, 'x');
    std::ofstream(path, std::ios::binary) << text;
    const int fd = open(path.c_str(), O_RDWR);
    EXPECT_EQ(CutToLastWholeRecord(fd, static_cast<off_t>(text.size()), sep),
              static_cast<off_t>(text.size()));
    close(fd);
    EXPECT_EQ(fs::file_size(path), text.size());
}

}  // namespace
}  // namespace vellox
