#include "report/SinkThread.h"

namespace vellox {

SinkThread::SinkThread(ReportSink& inner, std::size_t queueCapacity)
    : inner_(inner), queue_(queueCapacity) {
    thread_ = std::thread([this] { Run(); });
}

SinkThread::~SinkThread() { Finish(); }

void SinkThread::OnAttack(const AttackEvent& event) {
    if (finished_) {
        inner_.OnAttack(event);
        return;
    }
    queue_.Put(
        [&event](QueuedReport& entry) {
            entry.kind = QueuedReport::kAttack;
            entry.event = event;
        },
        true);
}

void SinkThread::OnHeldBack(const HeldBackSummary& summary) {
    if (finished_) {
        inner_.OnHeldBack(summary);
        return;
    }
    queue_.Put(
        [&summary](QueuedReport& entry) {
            entry.kind = QueuedReport::kSummary;
            entry.summary = summary;
        },
        true);
}

void SinkThread::OnReportsLost(std::uint64_t count) {
    if (finished_) {
        inner_.OnReportsLost(count);
        return;
    }
    queue_.Put(
        [count](QueuedReport& entry) {
            entry.kind = QueuedReport::kLost;
            entry.lost = count;
        },
        true);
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
