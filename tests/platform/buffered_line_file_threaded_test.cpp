// The batched append-only line file: whole lines on disk after a flush and at
// the end, rotation by rename (noticed by itself, or on request), a folder
// that cannot be written and a full disk, each told once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/BufferedLineFile.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string Text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

class BufferedLineFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vellox-lines-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }

    BufferedLineFile::Notice Recorder() {
        return [this](const std::string& notice) {
            std::lock_guard<std::mutex> lock(mutex);
            notices.push_back(notice);
        };
    }
    std::vector<std::string> Notices() {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }

    fs::path dir;
    std::mutex mutex;
    std::vector<std::string> notices;
};

TEST_F(BufferedLineFileTest, LinesReachTheFileByFlushByTimeAndAtTheEnd) {
    const fs::path path = dir / "events.json";
    {
        // A file left torn by a crash: the torn line is cut off first.
        std::ofstream(path, std::ios::binary) << "{\"whole\":1}\n{\"torn\":";
        BufferedLineFile file(path, Recorder(), milliseconds(50));
        file.Append("one\n");
        ASSERT_TRUE(file.Flush());
        EXPECT_EQ(Text(path), "{\"whole\":1}\none\n");
        file.Append("two\nthree\n");
        // The flusher writes it by itself (bounded wait; no time is asserted).
        for (int i = 0; i < 200 && Text(path).size() < 26; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(Text(path), "{\"whole\":1}\none\ntwo\nthree\n");
        // Another writer that dies mid-line while the file is open here.
        std::ofstream(path, std::ios::binary | std::ios::app) << "{\"half";
        file.Append("last\n");
    }
    EXPECT_EQ(Text(path), "{\"whole\":1}\none\ntwo\nthree\nlast\n");
    EXPECT_TRUE(Notices().empty());
}

TEST_F(BufferedLineFileTest, RotationByRenameAndOnRequest) {
    const fs::path path = dir / "events.json";
    BufferedLineFile file(path, Recorder(), std::chrono::hours(1));
    file.Append("a\n");
    ASSERT_TRUE(file.Flush());
    // logrotate's rename: the next batch goes to a new file of the old name.
    fs::rename(path, dir / "events.json.1");
    file.Append("b\n");
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(Text(dir / "events.json.1"), "a\n");
    EXPECT_EQ(Text(path), "b\n");
    // Told of a rotation (SIGHUP) with nothing to write, it lets go of the
    // old file at once: its space is freed and the new file is there.
    fs::rename(path, dir / "events.json.2");
    file.Reopen();
    ASSERT_TRUE(file.Flush());
    EXPECT_TRUE(fs::exists(path));
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        EXPECT_NE(fs::read_symlink(fd.path(), ignored), dir / "events.json.2");
    }
    file.Append("c\n");
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(Text(dir / "events.json.2"), "b\n");
    EXPECT_EQ(Text(path), "c\n");
    EXPECT_TRUE(Notices().empty());
}

// A link put where the file was rotated away is never written through, on
// the reopen after the rename and on one asked for; the file is the user's
// alone.
TEST_F(BufferedLineFileTest, ALinkInTheRotatedFilesPlaceIsRefused) {
    const mode_t savedMask = umask(0);
    const fs::path path = dir / "events.json";
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep\n";
    BufferedLineFile file(path, Recorder(), std::chrono::hours(1));
    file.Append("a\n");
    ASSERT_TRUE(file.Flush());
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    umask(savedMask);
    fs::rename(path, dir / "events.json.1");
    fs::create_symlink(victim, path);
    file.Append("b\n");
    EXPECT_FALSE(file.Flush());
    file.Reopen();
    EXPECT_FALSE(file.Flush());
    EXPECT_EQ(Text(victim), "keep\n");
    // The link gone, the line waiting reaches a new file.
    fs::remove(path);
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(Text(path), "b\n");
    ASSERT_FALSE(Notices().empty());
    EXPECT_NE(Notices()[0].find("symbolic link"), std::string::npos) << Notices()[0];
}

TEST_F(BufferedLineFileTest, AFolderThatCannotBeWrittenIsToldOnceAndNothingIsLost) {
    const fs::path path = dir / "missing" / "events.json";
    BufferedLineFile file(path, Recorder(), std::chrono::hours(1));
    file.Append("a\n");
    EXPECT_FALSE(file.Flush());
    file.Append("b\n");
    EXPECT_FALSE(file.Flush());
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0],
              "Unable to write events to " + path.string() + ": No such file or directory");
    fs::create_directory(dir / "missing");
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(Text(path), "a\nb\n");
    ASSERT_EQ(Notices().size(), 2u);
    EXPECT_EQ(Notices()[1], "Events are written to " + path.string() + " again");
}

// A file size limit in a child stands in for the full disk: the batch that
// does not fit is cut off again, kept, and written whole once there is room.
TEST_F(BufferedLineFileTest, AFullDiskLeavesNoTornLine) {
    const fs::path path = dir / "events.json";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        int told = 0;
        {
            BufferedLineFile file(
                path, [&](const std::string&) { ++told; }, std::chrono::hours(1));
            file.Append("first line\n");
            if (!file.Flush()) _exit(10);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlim_t hard = limit.rlim_max;
            limit.rlim_cur = 20;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
            file.Append("second line\nthird line\n");
            if (file.Flush()) _exit(12);
            if (Text(path) != "first line\n") _exit(13);
            if (file.Flush()) _exit(14);
            const rlimit room = {hard, hard};
            if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(15);
            if (!file.Flush()) _exit(16);
        }
        _exit(told == 2 ? 0 : 20 + told);  // the failure once, the recovery once
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Text(path), "first line\nsecond line\nthird line\n");
}

// Another program holding the file's lock delays the lines, never the one
// who adds them, and a flush gives up after a bounded wait.
TEST_F(BufferedLineFileTest, ALockHeldByAnotherProgramOnlyDelaysTheLines) {
    using Clock = std::chrono::steady_clock;
    const fs::path path = dir / "events.json";
    const int holder = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    BufferedLineFile file(path, Recorder(), milliseconds(50));
    const std::string line(99, 'x');
    // Several batches' worth, each of which wakes the flusher; not one
    // append waits for the lock (200 ms).
    Clock::duration longest{};
    for (int i = 0; i < 4000; ++i) {
        const Clock::time_point start = Clock::now();
        file.Append(line + "\n");
        longest = std::max(longest, Clock::now() - start);
    }
    EXPECT_LT(longest, milliseconds(150));
    const Clock::time_point flushed = Clock::now();
    EXPECT_FALSE(file.Flush());
    EXPECT_LT(Clock::now() - flushed, milliseconds(1000));
    EXPECT_EQ(Text(path), "");
    close(holder);
    for (int i = 0; i < 100 && !file.Settled(); ++i) std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(Text(path).size(), 4000u * 100);
    EXPECT_EQ(Notices(), (std::vector<std::string>{
                             "Unable to write events to " + path.string() +
                                 ": another program keeps it locked",
                             "Events are written to " + path.string() + " again"}));
}

// A line just added waits for the file until a flush, however short it is.
TEST_F(BufferedLineFileTest, AShortLineIsNotSettledUntilWritten) {
    const fs::path path = dir / "events.json";
    BufferedLineFile file(path, Recorder(), std::chrono::hours(1));
    ASSERT_TRUE(file.Flush());
    EXPECT_TRUE(file.Settled());
    file.Append("one\n");
    EXPECT_FALSE(file.Settled());
    EXPECT_EQ(Text(path), "");
    ASSERT_TRUE(file.Flush());
    EXPECT_TRUE(file.Settled());
    EXPECT_EQ(Text(path), "one\n");
}

// Lines that come faster than a working file takes them (a capture file's
// reports at full speed) are all written: adding waits for the flusher
// rather than losing the oldest.
TEST_F(BufferedLineFileTest, AFileThatOnlyLagsBehindLosesNothing) {
    const fs::path path = dir / "events.json";
    BufferedLineFile file(path, Recorder(), std::chrono::hours(1));
    const std::string line(999, 'x');
    const std::size_t lines = 4 * BufferedLineFile::kMaxPending / 1000;
    for (std::size_t i = 0; i < lines; ++i) file.Append(line + "\n");
    EXPECT_EQ(file.Close(), 0u);
    EXPECT_EQ(file.DroppedLines(), 0u);
    EXPECT_EQ(Text(path).size(), lines * 1000);
    EXPECT_EQ(Notices(), std::vector<std::string>{});
}

TEST_F(BufferedLineFileTest, WhatCannotWaitIsDroppedByWholeLinesAndCounted) {
    const fs::path path = dir / "missing" / "events.json";
    BufferedLineFile file(path, Recorder(), std::chrono::hours(1));
    const std::string line(999, 'x');  // lines that do not divide the limit
    const std::size_t lines = BufferedLineFile::kMaxPending / 1000 + 10;
    for (std::size_t i = 0; i < lines; ++i) file.Append(line + "\n");
    EXPECT_FALSE(file.Flush());
    fs::create_directory(dir / "missing");
    ASSERT_TRUE(file.Flush());
    const std::string text = Text(path);
    EXPECT_EQ(text.size(), BufferedLineFile::kMaxPending / 1000 * 1000);
    EXPECT_EQ(text.find('\n'), 999u);
    ASSERT_EQ(Notices().size(), 2u);
    EXPECT_EQ(Notices()[1], "Events are written to " + path.string() + " again (10 lines lost)");
}

// On a pipe that other monitors share, each write is whole lines of at most
// PIPE_BUF bytes, which the kernel never mixes with another writer's. A pipe
// of one page shows it: every read then ends at a line end.
TEST_F(BufferedLineFileTest, APipeGetsWholeLinesInPiecesItKeepsWhole) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        {
            BufferedLineFile file("-", nullptr, std::chrono::hours(1));
            for (int i = 0; i < 100; ++i) file.Append(std::string(99, 'a' + i % 26) + "\n");
        }
        _exit(0);
    }
    close(ends[1]);
    std::string all;
    char chunk[65536];
    bool wholeReads = true;
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
        wholeReads = wholeReads && chunk[n - 1] == '\n';
        all.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(milliseconds(2));  // let the writer fill the pipe
    }
    close(ends[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(all.size(), 10000u);
    EXPECT_TRUE(wholeReads);
}

}  // namespace
}  // namespace vellox
