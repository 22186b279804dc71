// vellox.log replaced while a writer waits for its lock (logrotate, or
// another writer rotating it): the record goes to the file of that name
// now, never to the one that was moved away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "report/LogFile.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

TEST(LogFileReplacedTest, ARecordWaitingForTheLockGoesToTheFileNowNamed) {
    char pattern[] = "/tmp/vellox-replaced-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path path = folder / "vellox.log";
    const fs::path moved = folder / "vellox.log.moved";
    std::ofstream(path, std::ios::binary) << "old\r\n";

    // Another writer holds the lock of the file as it is now.
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    LogFile log(path.string());
    LogAppendResult result = LogAppendResult::kOpenFailed;
    std::thread writer([&] { result = log.Append("record\r\n", 0, nullptr); });
    // The writer has opened the file and waits for its lock; then the file
    // is moved away and a new one takes its name, and the lock comes free.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::rename(path, moved);
    std::ofstream(path, std::ios::binary) << "";
    close(holder);
    writer.join();

    EXPECT_EQ(result, LogAppendResult::kWritten);
    EXPECT_EQ(ReadAll(path), "record\r\n");
    EXPECT_EQ(ReadAll(moved), "old\r\n");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vellox
