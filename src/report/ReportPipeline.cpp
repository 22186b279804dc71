#include "report/ReportPipeline.h"

#include "engine/DetectionSettings.h"

namespace vellox {

ReportPipeline::ReportPipeline() = default;

ReportPipeline::~ReportPipeline() { Finish(); }

void ReportPipeline::AddSink(ReportSink& sink) { sinks_.push_back(&sink); }

void ReportPipeline::LookUpNames(NameResolver& names, std::chrono::milliseconds timeLimit) {
    names_ = &names;
    timeLimit_ = timeLimit;
    threaded_ = true;
    delivery_ = std::thread([this] { Run(); });
}

int ReportPipeline::Limit() const {
    const int limit = limit_.load(std::memory_order_relaxed);
    return limit >= 0 ? limit : ReportLimitPerSecond();
}

void ReportPipeline::Submit(const AttackEvent& event) {
    std::lock_guard<std::mutex> lock(limiterMutex_);
    if (finished_) {
        Pass(event);
        return;
    }
    limiter_.Admit(event, Limit(), forward_);
}

void ReportPipeline::Tick(std::int64_t nowMicros) {
    std::lock_guard<std::mutex> lock(limiterMutex_);
    if (!finished_) limiter_.Advance(nowMicros, Limit(), forward_);
}

void ReportPipeline::Finish() {
    {
        std::lock_guard<std::mutex> lock(limiterMutex_);
        if (finished_) return;
        limiter_.Finish(Limit(), forward_);
        finished_ = true;
    }
    if (delivery_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        delivery_.join();
    }
}

void ReportPipeline::Pass(const AttackEvent& event) {
    Item item;
    item.event = event;
    if (!threaded_ || finished_) {
        Deliver(item);
        return;
    }
    // The look-up starts now, so that it runs while earlier reports wait.
    if (event.direction == Incoming || event.direction == Outgoing) {
        names_->Request(event.HackerAddress());
    }
    item.deadline = std::chrono::steady_clock::now() + timeLimit_;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(std::move(item));
    }
    queued_.notify_one();
}

void ReportPipeline::PassSummary(const HeldBackSummary& summary) {
    Item item;
    item.isSummary = true;
    item.summary = summary;
    if (!threaded_ || finished_) {
        Deliver(item);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(std::move(item));
    }
    queued_.notify_one();
}

void ReportPipeline::Deliver(const Item& item) {
    for (ReportSink* sink : sinks_) {
        if (item.isSummary) {
            sink->OnHeldBack(item.summary);
        } else {
            sink->OnAttack(item.event);
        }
    }
}

void ReportPipeline::Run() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything delivered
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (!item.isSummary) {
            const bool towardsStation =
                item.event.direction == Incoming || item.event.direction == Outgoing;
            if (towardsStation) {
                item.event.hackerName = names_->Await(item.event.HackerAddress(), item.deadline);
            }
        }
        Deliver(item);
        lock.lock();
    }
}

}  // namespace vellox
