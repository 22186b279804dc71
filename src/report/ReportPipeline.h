#pragma once
// The road of a report after the rules: the limits (ReportLimiter), the name
// look-up, then every output in the order the sinks were added. The rules'
// thread only hands the report's value over (ReportQueue): the limits, the
// texts, the records and the event lines are made on the pipeline's own
// thread. A full hand-over never holds the capture up: the report is lost,
// counted, and the count told to the sinks (OnReportsLost) and as a line to
// the loss target. With name look-ups a delivery thread waits for each name
// (at most the look-up time limit, counted from when the pipeline took the
// report, so a resolver that never answers delays reports but does not slow
// them down) and hands the reports on in their order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/AttackReceiver.h"
#include "engine/ReportTarget.h"
#include "report/NameResolver.h"
#include "report/ReportLimiter.h"
#include "report/ReportQueue.h"
#include "report/ReportSink.h"
#include "report/SinkThread.h"

namespace vellox {

class ReportPipeline : public AttackReceiver {
  public:
    // Reports that may wait for the pipeline's thread: about two seconds of
    // a flood at the speed the outputs take them.
    static constexpr std::size_t kQueueCapacity = 8192;
    // Losses are told once the pipeline has caught up, the first at once,
    // then at most this often while they go on.
    static constexpr std::chrono::seconds kLossLineInterval{60};

    explicit ReportPipeline(std::size_t queueCapacity = kQueueCapacity);
    ~ReportPipeline() override;  // Finish()
    ReportPipeline(const ReportPipeline&) = delete;
    ReportPipeline& operator=(const ReportPipeline&) = delete;

    // All before the first report. Sinks and the target must outlive the pipeline.
    void AddSink(ReportSink& sink, bool ownThread = false);
    void LookUpNames(NameResolver& names, std::chrono::milliseconds timeLimit);
    // Where the "Reports lost: N ..." line goes; none unless set.
    void TellLossesTo(ReportTarget& target) { lossTarget_ = &target; }
    // A capture file's reader waits for room instead: it loses no frame by
    // waiting, and a replay shows every report.
    void WaitWhenFull(bool wait) { waitWhenFull_.store(wait, std::memory_order_relaxed); }
    // Reports per type and second; negative (the default): the setting.
    void SetLimit(int perSecond) { limit_ = perSecond; }

    // From the rules' threads; never waits for an output or a name, nor for
    // room unless WaitWhenFull.
    void Submit(const AttackEvent& event) override;
    // Closes the limits' second when `nowMicros` has left it (in its turn
    // after the reports before it; dropped when the hand-over is full).
    void Tick(std::int64_t nowMicros) override;
    // Closes the second and delivers everything still on the way, the count
    // of lost reports included; returns when the sinks have it. Later
    // reports go to the sinks at once, on the caller's thread.
    void Finish();

    // Reports lost so far because the hand-over was full.
    std::uint64_t ReportsLost() const { return lost_.load(std::memory_order_relaxed); }

  private:
    struct Forward : ReportSink {
        explicit Forward(ReportPipeline& p) : pipeline(p) {}
        void OnAttack(const AttackEvent& event) override { pipeline.Pass(event); }
        void OnHeldBack(const HeldBackSummary& summary) override { pipeline.PassSummary(summary); }
        ReportPipeline& pipeline;
    };
    // What waits for a name, or behind one, on the delivery thread.
    struct Item {
        enum Kind : std::uint8_t { kAttack, kSummary, kLost };
        Kind kind = kAttack;
        AttackEvent event;
        HeldBackSummary summary;
        std::uint64_t lost = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    int Limit() const;
    void Run();  // the pipeline's thread
    bool Handle(const QueuedReport& entry);  // false for the last entry
    void TellLosses(bool evenIfToldLately);
    void Pass(const AttackEvent& event);
    void PassSummary(const HeldBackSummary& summary);
    void PassLost(std::uint64_t count);
    void Queue(Item item);
    void Deliver(const Item& item);
    void DeliverAttack(const AttackEvent& event);
    void DeliverLost(std::uint64_t count);
    void RunNames();  // the delivery thread

    std::vector<ReportSink*> sinks_;
    std::vector<std::unique_ptr<SinkThread>> sinkThreads_;
    ReportTarget* lossTarget_ = nullptr;
    NameResolver* names_ = nullptr;
    std::chrono::milliseconds timeLimit_{1000};
    bool threaded_ = false;  // names are looked up; set before the first report
    std::atomic<int> limit_{-1};
    std::atomic<bool> waitWhenFull_{false};

    // The rules' side.
    ReportQueue queue_;
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<int> submitting_{0};       // Submit or Tick calls between their check and their put
    std::atomic<bool> finishing_{false};  // then reports go the late road
    std::mutex lateMutex_;                // the late road, and Finish
    bool finished_ = false;               // under lateMutex_

    // The pipeline's thread.
    ReportLimiter limiter_;
    Forward forward_{*this};
    std::uint64_t told_ = 0;
    std::chrono::steady_clock::time_point lastTold_{};
    std::thread reader_;

    // The delivery thread of the name look-ups.
    std::mutex namesMutex_;
    std::condition_variable queued_;
    std::deque<Item> waiting_;
    bool stopping_ = false;
    std::thread delivery_;
};

}  // namespace vellox
