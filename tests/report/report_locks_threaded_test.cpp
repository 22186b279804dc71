// The report road's shared structures under several threads at once: the
// pipeline's limiter (reports, quiet-line ticks and the end), the log file's
// batching sink, the name cache and the JSON event file. Each case counts
// what arrives; the ThreadSanitizer build also sees every unguarded access.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/report_recording_sink.h"
#include "report/EventOutputs.h"
#include "report/LogFileSink.h"
#include "report/NameResolver.h"
#include "report/ReportPipeline.h"

namespace vellox {
namespace {

using namespace testing;

constexpr int kThreads = 4;
constexpr int kEach = 500;

// Runs `work(thread)` on kThreads threads started together.
template <typename Work>
void Together(Work work) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&go, &work, t] {
            while (!go.load()) std::this_thread::yield();
            work(t);
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
}

// How many reports a sink's outputs stand for: each shown one, and every
// report a summary counts.
int Counted(RecordingSink& sink) {
    int total = 0;
    for (const std::string& seen : sink.Seen()) {
        if (seen.rfind("held", 0) != 0) {
            ++total;
            continue;
        }
        std::istringstream counts(seen.substr(4));
        std::string count;
        while (counts >> count) total += std::stoi(count.substr(count.find(':') + 1));
    }
    return total;
}

// Several monitors' reports and ticks through one limiter: none is lost or
// counted twice.
TEST(ReportLocksTest, LimiterTakesReportsAndTicksFromSeveralThreads) {
    RecordingSink sink;
    ReportPipeline pipeline;
    pipeline.AddSink(sink);
    pipeline.SetLimit(3);
    Together([&pipeline](int t) {
        for (int i = 0; i < kEach; ++i) {
            const std::int64_t at = kStart + (i / 50) * kSecond + i;
            if (t == 0) {
                pipeline.Tick(at);
            } else {
                pipeline.Submit(Scan(Spoofed(t * kEach + i), at));
            }
        }
    });
    pipeline.Finish();
    EXPECT_EQ(Counted(sink), (kThreads - 1) * kEach);
}

// The batching log sink fed from several threads while another flushes:
// every record reaches vellox.log whole.
TEST(ReportLocksTest, LogSinkTakesRecordsFromSeveralThreadsWhileFlushing) {
    EngineTestServices services;
    RecordingReportTarget window;
    LogFileSink sink(window, /*batched=*/true);
    Together([&sink](int t) {
        for (int i = 0; i < kEach; ++i) {
            if (t == 0) {
                sink.Flush();
            } else {
                sink.OnAttack(Scan(Spoofed(t * kEach + i), kStart));
            }
        }
    });
    sink.Flush();
    const std::string text = services.LogFileText();
    std::size_t records = 0;
    for (std::size_t at = text.find("Type of attack: "); at != std::string::npos;
         at = text.find("Type of attack: ", at + 1)) {
        ++records;
    }
    EXPECT_EQ(records, static_cast<std::size_t>((kThreads - 1) * kEach));
}

// Names from a fixed table, for workers on several threads.
class TableResolver : public HostResolver {
  public:
    std::string ReverseLookup(const IpAddress& address) override {
        for (int i = 0; i < 8; ++i) {
            if (address == IpAddress::FromV4(Spoofed(i))) return "host" + std::to_string(i);
        }
        return {};
    }
};

// Readers on several threads asking for the same few addresses: each name
// is looked up, cached and handed to all of them.
TEST(ReportLocksTest, NameCacheServesSeveralThreadsAtOnce) {
    TableResolver resolver;
    NameResolver names(resolver);
    std::atomic<int> wrong{0};
    Together([&](int t) {
        for (int i = 0; i < kEach / 5; ++i) {
            const int which = (t + i) % 8;
            const IpAddress address = IpAddress::FromV4(Spoofed(which));
            names.Request(address);
            const std::string name =
                names.Await(address, std::chrono::steady_clock::now() + std::chrono::seconds(5));
            if (name != "host" + std::to_string(which)) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

// Events written to the JSON file from several threads while one flushes
// and reopens it: every line is one whole event.
TEST(ReportLocksTest, EventFileTakesEventsFromSeveralThreadsWhileReopening) {
    EngineTestServices services;
    const std::string path = services.directory + "/events.json";
    {
        EventOutputs outputs([](const std::string&) {});
        outputs.WriteJsonTo(path);
        Together([&outputs](int t) {
            for (int i = 0; i < kEach; ++i) {
                if (t == 0) {
                    if (i % 50 == 0) outputs.Reopen();
                    outputs.Flush();
                } else {
                    outputs.Attack(Scan(Spoofed(t * kEach + i), kStart));
                }
            }
        });
    }
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
    }
    EXPECT_EQ(lines, (kThreads - 1) * kEach);
}

}  // namespace
}  // namespace vellox
