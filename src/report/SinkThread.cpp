#include "report/SinkThread.h"

#include <pthread.h>

namespace vellox {

SinkThread::SinkThread(ReportSink& inner, std::size_t queueCapacity)
    : inner_(inner), queue_(queueCapacity) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "report-sink");  // told apart in top and perf
        Run();
    });
}

SinkThread::~SinkThread() { Finish(); }

// After Finish the inner sink is called at once; before, the entry is
// handed over, waiting for room.
template <typename Direct, typename Fill>
void SinkThread::Hand(Direct direct, Fill fill) {
    if (finished_) {
        direct();
        return;
    }
    queue_.Put(fill, true);
}

void SinkThread::OnAttack(const AttackEvent& event) {
    Hand([&] { inner_.OnAttack(event); },
         [&](QueuedReport& entry) {
             entry.kind = QueuedReport::kAttack;
             entry.event = event;
         });
}

void SinkThread::OnHeldBack(const HeldBackSummary& summary) {
    Hand([&] { inner_.OnHeldBack(summary); },
         [&](QueuedReport& entry) {
             entry.kind = QueuedReport::kSummary;
             entry.summary = summary;
         });
}

void SinkThread::OnReportsLost(std::uint64_t count) {
    Hand([&] { inner_.OnReportsLost(count); },
         [&](QueuedReport& entry) {
             entry.kind = QueuedReport::kLost;
             entry.lost = count;
         });
}

void SinkThread::Finish() {
    if (finished_) return;
    queue_.Put([](QueuedReport& entry) { entry.kind = QueuedReport::kFinish; }, true);
    thread_.join();
    finished_ = true;
}

void SinkThread::Run() {
    for (;;) {
        const QueuedReport* entry = queue_.Front();
        if (entry == nullptr) {
            // The hand-over looks again briefly before it sleeps, and a
            // putter calls the kernel only for a reader that sleeps.
            queue_.WaitForEntry();
            continue;
        }
        const QueuedReport::Kind kind = entry->kind;
        switch (kind) {
            case QueuedReport::kAttack:
                inner_.OnAttack(entry->event);
                break;
            case QueuedReport::kSummary:
                inner_.OnHeldBack(entry->summary);
                break;
            case QueuedReport::kLost:
                inner_.OnReportsLost(entry->lost);
                break;
            case QueuedReport::kTick:
            case QueuedReport::kFinish:
                break;
        }
        queue_.Release();
        if (kind == QueuedReport::kFinish) return;
    }
}

}  // namespace vellox
