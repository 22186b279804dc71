// The report pipeline's hand-over to its own thread, which a full queue
// never lets hold the capture up, and its name look-ups: they never hold the
// submitting thread, keep the order and come from the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/report_recording_sink.h"
#include "report/LogFileSink.h"
#include "report/NameResolver.h"
#include "report/ReportPipeline.h"
#include "report/ReportText.h"

namespace vellox {
namespace {

using namespace testing;

// A resolver that answers from a table, or not at all until released.
class ScriptedResolver : public HostResolver {
  public:
    std::string ReverseLookup(const IpAddress& address) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++lookups;
        if (hang) released.wait(lock, [this] { return !hang; });
        auto found = names.find(address.V4NetworkOrder());
        return found == names.end() ? std::string() : found->second;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        hang = false;
        released.notify_all();
    }
    int Lookups() {
        std::lock_guard<std::mutex> lock(mutex);
        return lookups;
    }
    std::mutex mutex;
    std::condition_variable released;
    bool hang = false;
    int lookups = 0;
    std::map<std::uint32_t, std::string> names;
};

// An output that holds the pipeline's thread in its first report until released.
class BlockingSink : public RecordingSink {
  public:
    void OnAttack(const AttackEvent& event) override {
        RecordingSink::OnAttack(event);
        std::unique_lock<std::mutex> lock(gate);
        entered = true;
        opened.notify_all();
        opened.wait(lock, [this] { return open; });
    }
    void WaitUntilEntered() {
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
        opened.notify_all();
    }
    std::mutex gate;
    std::condition_variable opened;
    bool entered = false;
    bool open = false;
};

std::vector<std::string> Scans(int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i < to; ++i) texts.push_back("scan " + IpAddress::FromV4(Spoofed(i)).Text());
    return texts;
}

// Room for 8 and an output that does not move: the submitting side goes on
// at once, the 5 reports beyond the room are lost and counted, the 8 come in
// order, and the loss is told after them to every output: the window's line
// and a record of vellox.log.
TEST(ReportPipelineTest, FullHandOverNeverHoldsTheCaptureAndCountsWhatItLoses) {
    testing::EngineTestServices services;
    RecordingReportTarget window;
    BlockingSink out;
    LogFileSink logFile(window);
    ReportPipeline pipeline(8);
    pipeline.SetLimit(0);
    pipeline.AddSink(out);
    pipeline.AddSink(logFile);
    pipeline.TellLossesTo(window);
    auto submitted = std::async(std::launch::async, [&pipeline] {
        for (int i = 0; i < 8 + 5; ++i) pipeline.Submit(Scan(Spoofed(i), kStart + i));
    });
    const std::future_status returned = submitted.wait_for(std::chrono::seconds(10));
    out.WaitUntilEntered();
    const std::uint64_t lostWhileHeld = pipeline.ReportsLost();
    out.Open();
    submitted.wait();
    pipeline.Finish();
    EXPECT_EQ(returned, std::future_status::ready) << "the submitting thread waited for the output";
    EXPECT_EQ(lostWhileHeld, 5u);

    std::vector<std::string> expected = Scans(0, 8);
    expected.push_back("lost 5");
    EXPECT_EQ(out.Seen(), expected);
    const std::string told =
        "Reports lost: 5 (the attacks came faster than their reports could be written)";
    EXPECT_EQ(window.lines, std::vector<std::string>{told});
    const std::string file = services.LogFileText();
    EXPECT_NE(file.find("Hacker IP: " + IpAddress::FromV4(Spoofed(7)).Text() +
                        " ()\r\nPorts: 1031->139\r\n" + std::string(71, '-') + "\r\n" + told +
                        "\r\nTime: "),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find(IpAddress::FromV4(Spoofed(8)).Text()), std::string::npos);
}

// Reports that come one by one, each after the pipeline's thread has gone to
// sleep, still reach the outputs within a second each: every one wakes it.
TEST(ReportPipelineTest, ReportToASleepingPipelineArrivesWithinASecond) {
    RecordingSink out;
    ReportPipeline pipeline;
    pipeline.SetLimit(0);
    pipeline.AddSink(out);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // long asleep by now
        pipeline.Submit(Scan(Spoofed(i), kStart + i));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (out.Seen().size() < static_cast<std::size_t>(i + 1) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(out.Seen(), Scans(0, i + 1)) << "report " << i << " did not arrive in time";
    }
    pipeline.Finish();
}

// A capture file's reader waits for room instead, and nothing is lost; the
// order holds across the wait.
TEST(ReportPipelineTest, FileReaderWaitsForRoomAndLosesNothing) {
    BlockingSink out;
    ReportPipeline pipeline(4);
    pipeline.SetLimit(0);
    pipeline.WaitWhenFull(true);
    pipeline.AddSink(out);
    auto submitted = std::async(std::launch::async, [&pipeline] {
        for (int i = 0; i < 20; ++i) pipeline.Submit(Scan(Spoofed(i), kStart + i));
    });
    out.WaitUntilEntered();
    EXPECT_EQ(submitted.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    out.Open();
    submitted.wait();
    pipeline.Finish();
    EXPECT_EQ(out.Seen(), Scans(0, 20));
    EXPECT_EQ(pipeline.ReportsLost(), 0u);
}

// An output on a thread of its own gets what the others get, in the same
// order (the reports and the held-back summary), all of it by the time
// Finish returns, also when it was slow to start.
TEST(ReportPipelineTest, OutputOnItsOwnThreadSeesTheSameInOrder) {
    RecordingSink inline_;
    BlockingSink own;
    ReportPipeline pipeline;
    pipeline.SetLimit(1);
    pipeline.AddSink(inline_);
    pipeline.AddSink(own, /*ownThread=*/true);
    for (int i = 0; i < 4; ++i) pipeline.Submit(Scan(Spoofed(i), kStart + i));
    pipeline.Submit(Scan(Spoofed(9), kStart + 2 * kSecond));
    own.WaitUntilEntered();
    own.Open();
    pipeline.Finish();
    const std::vector<std::string> expected = {"scan 172.16.0.1", "scan 172.16.0.2", "held 3:2/2",
                                               "scan 172.16.0.10"};
    EXPECT_EQ(inline_.Seen(), expected);
    EXPECT_EQ(own.Seen(), expected);
}

// Every look-up hangs: the submitting thread goes on, the reports come in
// their order without names, and each waited only for its own time limit
// counted from its submission: all of them together take about one time
// limit, not one per report.
TEST(ReportPipelineTest, ResolverThatNeverAnswersDoesNotSlowTheReports) {
    testing::EngineTestServices services;
    // Outlives the test: its workers come back from the hanging look-ups later.
    static ScriptedResolver resolver;
    resolver.hang = true;
    RecordingSink out;
    constexpr int kReports = 40;
    constexpr auto kTimeLimit = std::chrono::milliseconds(100);
    const auto started = std::chrono::steady_clock::now();
    {
        NameResolver names(resolver);
        ReportPipeline pipeline;
        pipeline.SetLimit(0);
        pipeline.AddSink(out);
        pipeline.LookUpNames(names, kTimeLimit);
        for (int i = 0; i < kReports; ++i) pipeline.Submit(Scan(Spoofed(i), kStart + i));
        pipeline.Finish();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    std::vector<std::string> expected;
    for (int i = 0; i < kReports; ++i)
        expected.push_back("scan " + IpAddress::FromV4(Spoofed(i)).Text());
    EXPECT_EQ(out.Seen(), expected);
    // One report after the other would take kReports time limits.
    EXPECT_LT(took, kTimeLimit * (kReports / 4));
    resolver.Release();  // the workers end once their look-ups return
}

// Names come from the cache: one look-up per address, a hostile name made
// safe, and the order kept while the second address waits for its name.
TEST(ReportPipelineTest, NamesAreLookedUpOnceAndKeepTheOrder) {
    testing::EngineTestServices services;
    ScriptedResolver resolver;
    resolver.names[kScanner] = "scanner.example.net";
    resolver.names[Spoofed(1)] = "evil\r\nType of attack: fake";
    RecordingSink out;
    {
        NameResolver names(resolver);
        ReportPipeline pipeline;
        pipeline.SetLimit(0);
        pipeline.AddSink(out);
        pipeline.LookUpNames(names, std::chrono::milliseconds(2000));
        pipeline.Submit(Scan(kScanner, kStart));
        pipeline.Submit(Scan(Spoofed(1), kStart + 1));
        pipeline.Submit(Scan(kScanner, kStart + 2));
        pipeline.Finish();
        // The cache answers for its lifetime, then the address is asked again.
        EXPECT_EQ(resolver.Lookups(), 2);
        names.Request(IpAddress::FromV4(kScanner));
        EXPECT_EQ(names.Await(IpAddress::FromV4(kScanner), std::chrono::steady_clock::now()),
                  "scanner.example.net");
        testing::fakeMonotonicMilliseconds += NameResolverLimits{}.nameLifetimeMs + 1;
        names.Request(IpAddress::FromV4(kScanner));
        EXPECT_EQ(names.Await(IpAddress::FromV4(kScanner),
                              std::chrono::steady_clock::now() + std::chrono::seconds(5)),
                  "scanner.example.net");
        EXPECT_EQ(resolver.Lookups(), 3);
    }
    EXPECT_EQ(out.Seen(), (std::vector<std::string>{"scan 10.0.0.7 (scanner.example.net)",
                                                    "scan 172.16.0.2 (evil??Type of attack: fake)",
                                                    "scan 10.0.0.7 (scanner.example.net)"}));
}

}  // namespace
}  // namespace vellox
