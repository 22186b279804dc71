// vellox.log under attack: a link or a folder in its place, rotation at the
// budget, several writers at once, and a disk that stops taking records.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/DetectionSettings.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "platform/ProfileNames.h"
#include "report/LogFile.h"
#include "report/LogFileSink.h"
#include "report/ReportText.h"
#include "report/log_file_records.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;
using testing::Ip;

std::string Record(int n) {
    AttackEvent event;
    event.direction = Outgoing;
    event.frameTimeMicros = 931172615LL * 1000000;
    event.destinationAddress = IpAddress::FromV4(Ip(10, 0, 0, 7));
    event.sourcePort = 139;
    event.destinationPort = n;
    return AttackFileRecord(event);
}

AttackEvent Event() {
    AttackEvent event;
    event.direction = Incoming;
    event.sourceAddress = IpAddress::FromV4(Ip(10, 0, 0, 7));
    return event;
}

class LogFileTest : public ::testing::Test {
  protected:
    testing::EngineTestServices services;
    testing::RecordingReportTarget window;
};

// A link or another user's file planted in the log's place is never written:
// the window says "Unable to open vellox.log" for each record and why, once.
TEST_F(LogFileTest, LinkOrForeignFileInItsPlaceIsRefusedAndExplainedOnce) {
    const std::string victim = services.directory + "/victim";
    std::ofstream(victim) << "keep\n";
    fs::create_symlink(victim, services.logFilePath);
    LogFileSink sink(window);
    sink.OnAttack(Event());
    sink.OnAttack(Event());
    EXPECT_EQ(ReadAll(victim), "keep\n");
    ASSERT_EQ(window.lines.size(), 3u);
    EXPECT_EQ(window.lines[0], "Unable to open vellox.log");
    EXPECT_NE(window.lines[1].find("symbolic link"), std::string::npos) << window.lines[1];
    EXPECT_EQ(window.lines[2], "Unable to open vellox.log");

    // Another user's file is refused and explained once, and left as it is.
    if (geteuid() == 0) {
        fs::remove(services.logFilePath);
        std::ofstream(services.logFilePath) << "theirs\n";
        ASSERT_EQ(chown(services.logFilePath.c_str(), 65534, 65534), 0);
        window.lines.clear();
        sink.OnAttack(Event());
        sink.OnAttack(Event());
        ASSERT_EQ(window.lines.size(), 3u);
        EXPECT_NE(window.lines[1].find("another user"), std::string::npos) << window.lines[1];
        EXPECT_EQ(ReadAll(services.logFilePath), "theirs\n");
    }

    // A folder in its place is refused without an explanation.
    fs::remove(services.logFilePath);
    fs::create_directory(services.logFilePath);
    window.lines.clear();
    sink.OnAttack(Event());
    EXPECT_EQ(window.lines, std::vector<std::string>{"Unable to open vellox.log"});
}

// A batched sink (a capture file played at full speed) gathers whole records
// and writes them in order at Flush or at 64 KiB; a batch that finds no file
// still tells it for each of its records.
TEST_F(LogFileTest, BatchedSinkWritesWholeRecordsInOrderAtFlushOrAtItsSize) {
    LogFileSink sink(window, /*batched=*/true);
    AttackEvent first = Event();
    first.sourcePort = 1;
    AttackEvent second = Event();
    second.sourcePort = 2;
    sink.OnAttack(first);
    sink.OnAttack(second);
    EXPECT_EQ(ReadAll(services.logFilePath), "");
    sink.Flush();
    EXPECT_EQ(ReadAll(services.logFilePath), AttackFileRecord(first) + AttackFileRecord(second));
    sink.Flush();  // nothing gathered: nothing written
    EXPECT_EQ(WholeRecords(ReadAll(services.logFilePath)), 2);

    // 64 KiB of records leave by themselves.
    const int batch = static_cast<int>((64u << 10) / AttackFileRecord(first).size()) + 1;
    for (int i = 0; i < batch; ++i) sink.OnAttack(first);
    EXPECT_EQ(WholeRecords(ReadAll(services.logFilePath)), 2 + batch);

    fs::remove(services.logFilePath);
    fs::create_directory(services.logFilePath);
    sink.OnAttack(first);
    sink.OnAttack(second);
    EXPECT_TRUE(window.lines.empty());
    sink.Flush();
    EXPECT_EQ(window.lines,
              (std::vector<std::string>{"Unable to open vellox.log", "Unable to open vellox.log"}));
}

// At the budget the file becomes vellox.log.1 (replacing the older one) and
// a new file begins; records are never split between the two, and a torn one
// never goes along.
TEST_F(LogFileTest, RotatesAtItsBudgetKeepingOneGeneration) {
    const mode_t savedMask = umask(0);
    LogFile file(services.logFilePath);
    const std::int64_t recordSize = static_cast<std::int64_t>(Record(1).size());
    const std::int64_t budget = 3 * recordSize;
    for (int i = 1; i <= 7; ++i) {
        ASSERT_EQ(file.Append(Record(i), budget, nullptr), LogAppendResult::kWritten);
    }
    EXPECT_EQ(ReadAll(services.logFilePath + ".1"), Record(4) + Record(5) + Record(6));
    EXPECT_EQ(ReadAll(services.logFilePath), Record(7));
    // Both generations are the user's alone, whatever a looser umask says.
    for (const std::string& path : {services.logFilePath, services.logFilePath + ".1"}) {
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << path;
    }
    // 0: never rotated.
    for (int i = 8; i <= 12; ++i) file.Append(Record(i), 0, nullptr);
    EXPECT_EQ(WholeRecords(ReadAll(services.logFilePath)), 6);
    // A record torn by a crash is cut off before the file is rotated.
    const std::string whole = ReadAll(services.logFilePath);
    std::ofstream(services.logFilePath, std::ios::binary | std::ios::app) << "Type of attack: TC";
    ASSERT_EQ(file.Append(Record(13), budget, nullptr), LogAppendResult::kWritten);
    EXPECT_EQ(ReadAll(services.logFilePath + ".1"), whole);
    EXPECT_EQ(ReadAll(services.logFilePath), Record(13));
    umask(savedMask);
}

// With more generations kept, each rotation moves the older files one up and
// the oldest beyond the count gives way; a gap in the row (a file removed by
// hand) takes the next shift; 0 keeps none. The setting is read
// with the others, a negative entry giving the default of 5.
TEST_F(LogFileTest, RotationKeepsTheSetNumberOfGenerations) {
    // Records of one size (two-digit ports), so that each file holds two.
    auto R = [](int i) { return Record(10 + i); };
    LogFile file(services.logFilePath);
    const std::int64_t budget = 2 * static_cast<std::int64_t>(R(1).size());
    const std::string& path = services.logFilePath;
    for (int i = 1; i <= 11; ++i) {
        ASSERT_EQ(file.Append(R(i), budget, nullptr, 3), LogAppendResult::kWritten);
    }
    EXPECT_EQ(ReadAll(path), R(11));
    EXPECT_EQ(ReadAll(path + ".1"), R(9) + R(10));
    EXPECT_EQ(ReadAll(path + ".2"), R(7) + R(8));
    EXPECT_EQ(ReadAll(path + ".3"), R(5) + R(6));
    EXPECT_FALSE(fs::exists(path + ".4"));

    fs::remove(path + ".2");
    for (int i = 12; i <= 13; ++i) file.Append(R(i), budget, nullptr, 3);
    EXPECT_EQ(ReadAll(path + ".1"), R(11) + R(12));
    EXPECT_EQ(ReadAll(path + ".2"), R(9) + R(10));
    EXPECT_EQ(ReadAll(path + ".3"), R(5) + R(6));  // the gap took the shift
    EXPECT_EQ(ReadAll(path), R(13));

    for (int i = 14; i <= 16; ++i) file.Append(R(i), budget, nullptr, 0);
    EXPECT_EQ(ReadAll(path), R(15) + R(16));  // 13 and 14 went at the rotation
    EXPECT_EQ(ReadAll(path + ".1"), R(11) + R(12));  // untouched

    for (const auto& [entry, expected] :
         std::vector<std::pair<const char*, int>>{{nullptr, 5}, {"2", 2}, {"0", 0}, {"-3", 5}}) {
        if (entry != nullptr) {
            services.settings.WriteProfileString(profile::kSettings, profile::kLogFileKeep, entry);
        }
        GetDetectionSettings(true);
        EXPECT_EQ(LogFileKeep(), expected) << (entry ? entry : "missing");
    }
}

// Two programs with two threads each append at once, with a budget small
// enough to rotate many times: no empty or torn line in either file, and
// without a budget every record is there.
TEST_F(LogFileTest, SeveralWritersNeverLeaveEmptyOrTornLines) {
    constexpr int kRecordsPerThread = 400;
    auto run = [&](std::int64_t budget) {
        fs::remove(services.logFilePath);
        fs::remove(services.logFilePath + ".1");
        // A torn record from a crash, that every writer may want to cut off.
        std::ofstream(services.logFilePath, std::ios::binary) << "Type of attack: TCP po";
        auto writeAll = [&] {
            LogFile file(services.logFilePath);
            // Waits long enough for the lock under any load: what is judged
            // here is the shape of the file, not the bounded wait.
            const auto append = [&](int i) {
                file.Append(Record(i), budget, nullptr, 1, std::chrono::seconds(30));
            };
            std::thread other([&] {
                for (int i = 0; i < kRecordsPerThread; ++i) append(i);
            });
            for (int i = 0; i < kRecordsPerThread; ++i) append(i);
            other.join();
        };
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            writeAll();
            _exit(0);
        }
        writeAll();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };

    run(0);
    // The torn record is gone: it was cut off before the first append.
    EXPECT_EQ(WholeRecords(ReadAll(services.logFilePath)), 4 * kRecordsPerThread);

    run(20 * static_cast<std::int64_t>(Record(1).size()));
    WholeRecords(ReadAll(services.logFilePath));
    WholeRecords(ReadAll(services.logFilePath + ".1"));
}

// A disk that stops taking records is named once; the records wait, and the
// window says so again when they can be written once more. A file size limit in a child stands
// in for the full disk.
TEST_F(LogFileTest, FullDiskIsToldOnceAndAgainWhenItWorks) {
    const std::string linesFile = services.directory + "/window";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        std::ofstream(services.logFilePath) << "";
        LogFileSink sink(window);
        const rlimit tiny = {10, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &tiny) != 0) _exit(3);
        sink.OnAttack(Event());
        sink.OnAttack(Event());
        const rlimit lifted = {RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &lifted) != 0) _exit(4);
        sink.OnAttack(Event());
        sink.OnAttack(Event());
        if (sink.Close() != 0) _exit(5);
        {
            std::ofstream out(linesFile);
            for (const std::string& line : window.lines) out << line << "\n";
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(
        Lines(ReadAll(linesFile)),
        (std::vector<std::string>{"Records could not be written to vellox.log: File too large",
                                  "Records are written to vellox.log again"}));
    // The records the full disk refused waited and came after all.
    EXPECT_EQ(WholeRecords(ReadAll(services.logFilePath)), 4);
}

}  // namespace
}  // namespace vellox
