// The report pipeline with name look-ups: they never hold the submitting
// thread, keep the order and come from the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/report_recording_sink.h"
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
