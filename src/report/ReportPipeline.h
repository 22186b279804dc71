#pragma once
// The road of a report after the rules: the limits (ReportLimiter), the name
// look-up, then every output in the order the sinks were added. The monitor
// thread only submits: without name look-ups the sinks run on its thread at
// once; with them a delivery thread of the pipeline waits for each name (at
// most the look-up time limit, counted from the submission, so a resolver
// that never answers delays reports but does not slow them down) and hands
// the reports on in their order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/AttackReceiver.h"
#include "report/NameResolver.h"
#include "report/ReportLimiter.h"
#include "report/ReportSink.h"

namespace vellox {

class ReportPipeline : public AttackReceiver {
  public:
    ReportPipeline();
    ~ReportPipeline() override;  // Finish()
    ReportPipeline(const ReportPipeline&) = delete;
    ReportPipeline& operator=(const ReportPipeline&) = delete;

    // Both before the first report. Sinks must outlive the pipeline.
    void AddSink(ReportSink& sink);
    void LookUpNames(NameResolver& names, std::chrono::milliseconds timeLimit);
    // Reports per type and second; negative (the default): the setting.
    void SetLimit(int perSecond) { limit_ = perSecond; }

    // From the rules' thread; never waits for an output or a name.
    void Submit(const AttackEvent& event) override;
    // Closes the limits' second when `nowMicros` has left it.
    void Tick(std::int64_t nowMicros) override;
    // Closes the second and delivers everything still on the way; returns
    // when the sinks have it. Later reports go to the sinks at once.
    void Finish();

  private:
    struct Forward : ReportSink {
        explicit Forward(ReportPipeline& p) : pipeline(p) {}
        void OnAttack(const AttackEvent& event) override { pipeline.Pass(event); }
        void OnHeldBack(const HeldBackSummary& summary) override { pipeline.PassSummary(summary); }
        ReportPipeline& pipeline;
    };
    struct Item {
        bool isSummary = false;
        AttackEvent event;
        HeldBackSummary summary;
        std::chrono::steady_clock::time_point deadline;
    };

    int Limit() const;
    void Pass(const AttackEvent& event);
    void PassSummary(const HeldBackSummary& summary);
    void Deliver(const Item& item);
    void Run();

    std::vector<ReportSink*> sinks_;
    NameResolver* names_ = nullptr;
    std::chrono::milliseconds timeLimit_{1000};
    bool threaded_ = false;  // set before the first report, read under limiterMutex_
    std::atomic<int> limit_{-1};

    std::mutex limiterMutex_;  // the limiter, and the sinks when delivered at once
    ReportLimiter limiter_;
    Forward forward_{*this};
    bool finished_ = false;

    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    std::thread delivery_;
};

}  // namespace vellox
