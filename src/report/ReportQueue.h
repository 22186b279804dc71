#pragma once
// The hand-over of reports from the rules' threads to the pipeline's own: a
// bounded ring of cells made once, each holding one entry by value, so that
// handing a report over allocates nothing once the cells' texts have grown.
// Putting never takes a lock (one compare-and-swap on the write position);
// the one reader works on the oldest cell in place and frees it after. A
// full ring refuses the entry at once, unless the putter asked to wait for
// room. A reader with nothing to do sleeps on a futex, and a putter calls the
// kernel only when the reader sleeps (or a waiting putter waits on room).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/AttackEvent.h"
#include "report/ReportSink.h"

namespace vellox {

struct QueuedReport {
    enum Kind : std::uint8_t {
        kAttack,  // `event` for the limits
        kTick,    // a quiet line at `tickMicros`
        kFinish,  // the last entry: close the limits' second and end
        kSummary,
        kLost,
    };
    Kind kind = kAttack;
    std::int64_t tickMicros = 0;
    std::uint64_t lost = 0;
    AttackEvent event;
    HeldBackSummary summary;
};

class ReportQueue {
  public:
    // `capacity` is rounded up to a power of two, at least 2.
    explicit ReportQueue(std::size_t capacity);
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    std::size_t Capacity() const { return mask_ + 1; }

    // From any thread: `fill(entry)` writes the entry in its cell. False when
    // the ring is full and `waitForRoom` is not set.
    template <typename Fill>
    bool Put(Fill fill, bool waitForRoom) {
        for (;;) {
            std::size_t position = writePosition_.load(std::memory_order_relaxed);
            for (;;) {
                Cell& cell = cells_[position & mask_];
                const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
                const auto lead = static_cast<std::ptrdiff_t>(sequence - position);
                if (lead == 0) {
                    if (writePosition_.compare_exchange_weak(position, position + 1,
                                                             std::memory_order_relaxed)) {
                        fill(cell.entry);
                        cell.sequence.store(position + 1, std::memory_order_seq_cst);
                        WakeReader();
                        return true;
                    }
                } else if (lead < 0) {
                    break;  // full: the reader has not freed this cell yet
                } else {
                    position = writePosition_.load(std::memory_order_relaxed);
                }
            }
            if (!waitForRoom) return false;
            WaitForRoom();
        }
    }

    // The reader only: the oldest entry, or nullptr when there is none. It
    // stays in its cell, and counts against the room, until Release.
    QueuedReport* Front();
    void Release();
    // The reader only: returns when an entry is there (at once if one is).
    void WaitForEntry();

  private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        QueuedReport entry;
    };

    void WakeReader();
    void WakePutters();
    void WaitForRoom();

    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::size_t> writePosition_{0};
    alignas(64) std::size_t readPosition_ = 0;  // the reader's own
    std::atomic<bool> readerAsleep_{false};
    std::atomic<std::uint32_t> puts_{0};  // bumped to wake the reader
    std::atomic<int> putsWaiting_{0};
    std::atomic<std::uint32_t> frees_{0};  // bumped to wake waiting putters
};

}  // namespace vellox
