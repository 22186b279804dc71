#pragma once
// The hand-over of reports from the rules' threads to the pipeline's own: a
// bounded ring of cells made once, each holding one entry by value, so that
// handing a report over allocates nothing once the cells' texts have grown.
// Putting never takes a lock (one compare-and-swap on the write position);
// the one reader works on the oldest cell in place and frees it after. A
// full ring refuses the entry at once, unless the putter asked to wait for
// room. A reader with nothing to do looks again for a few microseconds,
// then says it sleeps and sleeps on a futex; a putter calls the kernel only
// when it finds the reader asleep after its put (or a waiting putter waits
// on room), so a reader that is awake or behind costs the putter no call.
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
                        // The next put's cell is fetched meanwhile: the reader
                        // touched it last, and the publishing store below
                        // waits for every store into a cell not yet here.
                        PrefetchForPut(cells_[(position + 1) & mask_]);
                        fill(cell.entry);
                        // Seen before the look at the reader's sleep below:
                        // with the reader's own order (sleep said, then the
                        // cell looked at) one of the two sees the other.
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

    // Whether the reader has said it sleeps (for tests that put to a sleeping reader).
    bool ReaderSleeps() const { return readerAsleep_.load(std::memory_order_seq_cst); }

  private:
    // A cell starts a cache line of its own, so a put never shares one
    // with the cell the reader works on.
    struct alignas(64) Cell {
        std::atomic<std::size_t> sequence{0};
        QueuedReport entry;
    };

    // Asks for the cell's lines in the state a store needs (a plain
    // prefetch only shares them, and the store still waits to own them).
    static void PrefetchForPut(const Cell& cell) {
        const char* bytes = reinterpret_cast<const char*>(&cell);
        for (std::size_t at = 0; at < sizeof(Cell); at += 64) {
#if defined(__x86_64__)
            if (kPrefetchForWrite) {
                asm volatile("prefetchw %0" ::"m"(bytes[at]));
                continue;
            }
#endif
            __builtin_prefetch(bytes + at, 1);
        }
    }
#if defined(__x86_64__)
    static const bool kPrefetchForWrite;  // the processor has PREFETCHW
#endif
    void WakeReader() {
        if (readerAsleep_.load(std::memory_order_seq_cst)) WakeSleepingReader();
    }
    void WakeSleepingReader();
    void WakePutters();
    void WaitForRoom();

    // Each line below is written by one side only, and the flags that the
    // other side reads on every entry are written only around a sleep.
    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::size_t> writePosition_{0};  // the putters'
    alignas(64) std::size_t readPosition_ = 0;               // the reader's own
    alignas(64) std::atomic<bool> readerAsleep_{false};      // the reader's, read by each put
    std::atomic<std::uint32_t> puts_{0};                     // bumped to wake the reader
    alignas(64) std::atomic<int> putsWaiting_{0};            // the waiting putters'
    std::atomic<std::uint32_t> frees_{0};                    // bumped to wake waiting putters
};

}  // namespace vellox
