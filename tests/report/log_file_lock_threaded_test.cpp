// vellox.log kept locked by another program: the thread that hands records in
// never waits for the lock, the records reach the file in order once it is
// free, and when too many wait the loss is counted, told and recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/held_lock.h"
#include "report/LogFileSink.h"
#include "report/ReportText.h"
#include "report/log_file_records.h"

namespace vellox {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HeldLock;
using testing::Ip;

AttackEvent Scan(int port) {
    AttackEvent event;
    event.direction = Incoming;
    event.sourceAddress = IpAddress::FromV4(Ip(10, 0, 0, 7));
    event.frameTimeMicros = 931172615LL * 1000000;
    event.sourcePort = port;
    return event;
}

// Waits at most `limit` for `records` whole records in the file.
bool AwaitRecords(const std::string& path, std::size_t records, std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (Lines(ReadAll(path)).size() >= 5 * records) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class LogFileLockTest : public ::testing::Test {
  protected:
    testing::EngineTestServices services;
    testing::RecordingReportTarget window;
};

TEST_F(LogFileLockTest, ALockedFileHoldsUpNoCallerAndGetsEveryRecordOnceFree) {
    constexpr int kRecords = 40;
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        std::remove(services.logFilePath.c_str());
        HeldLock lock(services.logFilePath);
        LogFileSink sink(window, batched);
        // Not one call waits for the lock (200 ms).
        Clock::duration longest{};
        for (int i = 1; i <= kRecords + 1; ++i) {
            const Clock::time_point start = Clock::now();
            if (i <= kRecords) sink.OnAttack(Scan(i));
            if (batched && (i % 10 == 0 || i > kRecords)) sink.Flush();
            longest = std::max(longest, Clock::now() - start);
        }
        EXPECT_LT(longest, std::chrono::milliseconds(150));
        EXPECT_FALSE(sink.Settled());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(ReadAll(services.logFilePath), "");

        lock.Release();
        ASSERT_TRUE(AwaitRecords(services.logFilePath, kRecords, std::chrono::seconds(3)));
        EXPECT_EQ(sink.Close(), 0u);
        std::string expected;
        for (int i = 1; i <= kRecords; ++i) expected += AttackFileRecord(Scan(i));
        EXPECT_EQ(ReadAll(services.logFilePath), expected);
    }
    EXPECT_TRUE(window.lines.empty());
}

// More than the sink keeps: the oldest give way; the window and the file say
// how many, and Close counts them. A lock still held at Close loses the rest.
TEST_F(LogFileLockTest, WhatCannotWaitIsLostCountedToldAndRecorded) {
    // Ports of five digits: records of one size.
    auto scan = [](int i) { return Scan(10000 + i % 50000); };
    const std::size_t recordSize = AttackFileRecord(scan(1)).size();
    const int records = static_cast<int>(LogFileSink::kMaxWaitingBytes / recordSize) + 100;
    HeldLock lock(services.logFilePath);
    LogFileSink sink(window);
    for (int i = 1; i <= records; ++i) sink.OnAttack(scan(i));
    lock.Release();
    const std::uint64_t lost = sink.Close();
    ASSERT_GE(lost, 100u);

    const std::string text = ReadAll(services.logFilePath);
    const std::string lossRecord = "Records lost: " + std::to_string(lost) +
                                   " (vellox.log could not take them in time)\r\nTime: " +
                                   FormatAttackTime(testing::fakeWallTime) + "\r\n" +
                                   std::string(71, '-') + "\r\n";
    // Among the records, where the file took records again.
    const std::size_t at = text.find(lossRecord);
    ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
    const std::string kept = text.substr(0, at) + text.substr(at + lossRecord.size());
    EXPECT_EQ(static_cast<std::uint64_t>(WholeRecords(kept)), records - lost);
    // The newest are the ones kept, in order.
    EXPECT_EQ(kept.rfind(AttackFileRecord(scan(records))),
              kept.size() - recordSize);
    EXPECT_EQ(kept.rfind(AttackFileRecord(scan(records - 1))),
              kept.size() - 2 * recordSize);
    EXPECT_EQ(window.lines,
              (std::vector<std::string>{
                  "Records are being lost: vellox.log has taken none for too long",
                  std::to_string(lost) + " records could not wait for vellox.log and are lost"}));

    // Still locked at the end: what waits is lost, within the bounded wait.
    LogFileSink late(window);
    HeldLock again(services.logFilePath);
    late.OnAttack(Scan(1));
    late.OnAttack(Scan(2));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(late.Close(), 2u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vellox
