/*
 * Carries reports from the submitting threads to the sinks. Submit and Tick put entries into a
 * bounded queue; the reader thread takes them out in Run and feeds the limiter, which hands what
 * it lets through back by way of forward_. With name look-ups on, that goes through a second queue
 * to the delivery thread, which waits for names before calling the sinks; otherwise the reader
 * thread calls them itself. Finish stops the stages in the order the reports pass them.
 */
#include "report/ReportPipeline.h"

#include <string>

#include "engine/DetectionSettings.h"
#include "report/ReportText.h"

namespace vellox {

// The thread starts in the body, when all members exist: Run uses some that are declared after
// queue_, such as limiter_ and forward_.
ReportPipeline::ReportPipeline(std::size_t queueCapacity) : queue_(queueCapacity) {
    reader_ = std::thread([this] { Run(); });
}

ReportPipeline::~ReportPipeline() { Finish(); }

void ReportPipeline::AddSink(ReportSink& sink, bool ownThread) {
    if (!ownThread) {
        sinks_.push_back(&sink);
        return;
    }
    // The SinkThread takes the sink's place in sinks_, which keeps the order. Held by unique_ptr,
    // it stays at its address when the vector grows.
    sinkThreads_.push_back(std::make_unique<SinkThread>(sink));
    sinks_.push_back(sinkThreads_.back().get());
}

// The reader thread reads these plain fields without a lock, so they must be set before the first
// report. Call this at most once: assigning to a std::thread that is still joinable terminates the
// program.
void ReportPipeline::LookUpNames(NameResolver& names, std::chrono::milliseconds timeLimit) {
    names_ = &names;
    timeLimit_ = timeLimit;
    threaded_ = true;
    delivery_ = std::thread([this] { RunNames(); });
}

int ReportPipeline::Limit() const {
    const int limit = limit_.load(std::memory_order_relaxed);
    return limit >= 0 ? limit : ReportLimitPerSecond();
}

void ReportPipeline::Submit(const AttackEvent& event) {
    // Counting in comes before reading the flag, while Finish sets the flag before reading the
    // count. So either this call sees the flag or Finish waits for it; otherwise a report could
    // land behind the last entry and not be read.
    submitting_.fetch_add(1, std::memory_order_seq_cst);
    if (!finishing_.load(std::memory_order_seq_cst)) {
        const bool put = queue_.Put(
            [&event](QueuedReport& entry) {
                entry.kind = QueuedReport::kAttack;
                entry.event = event;  // the cell's texts keep their room
            },
            waitWhenFull_.load(std::memory_order_relaxed));
        if (!put) lost_.fetch_add(1, std::memory_order_relaxed);
        submitting_.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    // Counted out before the lock is taken: Finish holds lateMutex_ while it waits for this count
    // to reach zero, so the other order would deadlock.
    submitting_.fetch_sub(1, std::memory_order_seq_cst);
    // After Finish (or during it, once it is done): at once, on this thread.
    std::lock_guard<std::mutex> lock(lateMutex_);
    DeliverAttack(event);
}

void ReportPipeline::Tick(std::int64_t nowMicros) {
    submitting_.fetch_add(1, std::memory_order_seq_cst);
    if (!finishing_.load(std::memory_order_seq_cst)) {
        // A tick the full hand-over refuses is made good by the next one.
        queue_.Put(
            [nowMicros](QueuedReport& entry) {
                entry.kind = QueuedReport::kTick;
                entry.tickMicros = nowMicros;
            },
            false);
    }
    submitting_.fetch_sub(1, std::memory_order_seq_cst);
}

void ReportPipeline::Finish() {
    // Held throughout, so a second caller returns only when the first is done, and late reports
    // wait until the earlier ones are delivered.
    std::lock_guard<std::mutex> lock(lateMutex_);
    if (finished_) return;
    finishing_.store(true, std::memory_order_seq_cst);
    // Reports already past the check are put before the last entry.
    while (submitting_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    // This put waits for room, because the reader thread ends only on this entry.
    queue_.Put([](QueuedReport& entry) { entry.kind = QueuedReport::kFinish; }, true);
    // The reader thread still feeds the delivery thread, so it has to end first.
    reader_.join();
    if (delivery_.joinable()) {
        {
            // Set under the mutex, or the delivery thread could miss it between its check and its
            // sleep.
            std::lock_guard<std::mutex> names(namesMutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        delivery_.join();
    }
    // Last, since the threads joined above were still handing reports to these.
    for (const auto& sink : sinkThreads_) sink->Finish();
    finished_ = true;
}

void ReportPipeline::Run() {
    for (;;) {
        const QueuedReport* entry = queue_.Front();
        if (entry == nullptr) {
            // Caught up: what was lost is told after the reports before it.
            TellLosses(false);
            queue_.WaitForEntry();
            continue;
        }
        // The entry still lies in the queue's cell, so Handle must be done with it before Release
        // lets a putter overwrite it.
        const bool more = Handle(*entry);
        queue_.Release();
        if (!more) return;
    }
}

bool ReportPipeline::Handle(const QueuedReport& entry) {
    switch (entry.kind) {
        case QueuedReport::kAttack:
            limiter_.Admit(entry.event, Limit(), forward_);
            return true;
        case QueuedReport::kTick:
            limiter_.Advance(entry.tickMicros, Limit(), forward_);
            return true;
        case QueuedReport::kFinish:
            limiter_.Finish(Limit(), forward_);
            TellLosses(true);
            return false;
        case QueuedReport::kSummary:
        case QueuedReport::kLost:
            return true;  // an output's hand-over only (SinkThread)
    }
    return true;
}

void ReportPipeline::TellLosses(bool evenIfToldLately) {
    // Read once, so that the number told and told_ agree while submitters go on counting.
    const std::uint64_t lost = lost_.load(std::memory_order_relaxed);
    if (lost == told_) return;
    const auto now = std::chrono::steady_clock::now();
    // If 5 losses are told at once and the total is 12 ten seconds later, nothing is said yet;
    // after the interval the line counts 7.
    if (!evenIfToldLately && told_ != 0 && now - lastTold_ < kLossLineInterval) return;
    PassLost(lost - told_);
    told_ = lost;
    lastTold_ = now;
}

void ReportPipeline::Pass(const AttackEvent& event) {
    if (!threaded_) {
        DeliverAttack(event);
        return;
    }
    // The look-up starts now, so that it runs while earlier reports wait.
    if (TowardsStation(event)) {
        names_->Request(event.HackerAddress());
    }
    Item item;
    item.event = event;
    // Set here rather than when the wait begins, so that waits overlap: ten reports taken together
    // with a limit of 1000 ms are held up about one second in all, not ten.
    item.deadline = std::chrono::steady_clock::now() + timeLimit_;
    Queue(std::move(item));
}

void ReportPipeline::PassSummary(const HeldBackSummary& summary) {
    Item item;
    item.kind = Item::kSummary;
    item.summary = summary;
    // A summary takes the same queue as the reports, or it would overtake those still waiting for
    // a name.
    if (threaded_) {
        Queue(std::move(item));
    } else {
        Deliver(item);
    }
}

void ReportPipeline::PassLost(std::uint64_t count) {
    if (!threaded_) {
        DeliverLost(count);
        return;
    }
    Item item;
    item.kind = Item::kLost;
    item.lost = count;
    Queue(std::move(item));
}

void ReportPipeline::Queue(Item item) {
    {
        std::lock_guard<std::mutex> lock(namesMutex_);
        waiting_.push_back(std::move(item));
    }
    queued_.notify_one();
}

void ReportPipeline::Deliver(const Item& item) {
    switch (item.kind) {
        case Item::kAttack:
            DeliverAttack(item.event);
            return;
        case Item::kSummary:
            for (ReportSink* sink : sinks_) sink->OnHeldBack(item.summary);
            return;
        case Item::kLost:
            DeliverLost(item.lost);
            return;
    }
}

void ReportPipeline::DeliverAttack(const AttackEvent& event) {
    for (ReportSink* sink : sinks_) sink->OnAttack(event);
}

void ReportPipeline::DeliverLost(std::uint64_t count) {
    if (lossTarget_ != nullptr) lossTarget_->AddLine(ReportsLostText(count));
    for (ReportSink* sink : sinks_) sink->OnReportsLost(count);
}

void ReportPipeline::RunNames() {
    std::unique_lock<std::mutex> lock(namesMutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and everything delivered
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        // Unlocked while waiting for the name and calling the sinks, so that the reader thread can
        // go on queueing.
        lock.unlock();
        if (item.kind == Item::kAttack && TowardsStation(item.event)) {
            // Tests the same condition as Pass, so a name is awaited only where one was requested.
            // After the deadline the report goes out with an empty name.
            item.event.hackerName = names_->Await(item.event.HackerAddress(), item.deadline);
        }
        Deliver(item);
        lock.lock();
    }
}

}  // namespace vellox
