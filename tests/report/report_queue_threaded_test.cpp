// The hand-over between the rules' threads and the pipeline's: a reader that
// has gone to sleep still gets every entry, in order, and promptly; a putter
// that waits for room gets it when the reader frees the ring.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "report/ReportQueue.h"

namespace vellox {
namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any wake-up; a lost one would never come at all.
constexpr std::chrono::seconds kArrivalBound{1};

// The reader of the pipeline's thread, keeping what it took.
class Reader {
  public:
    explicit Reader(ReportQueue& queue) : queue_(queue), thread_([this] { Run(); }) {}
    ~Reader() {
        queue_.Put([](QueuedReport& entry) { entry.kind = QueuedReport::kFinish; }, true);
        const auto until = Clock::now() + kArrivalBound;
        while (!done_.load() && Clock::now() < until) std::this_thread::yield();
        if (!done_.load()) {
            // Asleep for good: end here rather than wait for it.
            std::fprintf(stderr, "the reader never woke for the last entry\n");
            std::_Exit(1);
        }
        thread_.join();
    }

    std::uint64_t Taken() const { return taken_.load(std::memory_order_acquire); }
    bool InOrder() const { return inOrder_.load(); }
    // Waits for `count` entries taken, at most `bound`.
    bool WaitFor(std::uint64_t count, std::chrono::nanoseconds bound) const {
        const auto until = Clock::now() + bound;
        while (Taken() < count) {
            if (Clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }

  private:
    void Run() {
        for (;;) {
            const QueuedReport* entry = queue_.Front();
            if (entry == nullptr) {
                queue_.WaitForEntry();
                continue;
            }
            const bool last = entry->kind == QueuedReport::kFinish;
            if (!last && entry->lost != taken_.load(std::memory_order_relaxed) + 1) inOrder_ = false;
            queue_.Release();
            if (last) {
                done_ = true;
                return;
            }
            taken_.fetch_add(1, std::memory_order_release);
        }
    }

    ReportQueue& queue_;
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<bool> inOrder_{true};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

bool Put(ReportQueue& queue, std::uint64_t number, bool waitForRoom = false) {
    return queue.Put(
        [number](QueuedReport& entry) {
            entry.kind = QueuedReport::kLost;
            entry.lost = number;  // the entry's number, to check the order
        },
        waitForRoom);
}

// One entry at a time to a reader that has said it sleeps: each must wake it.
TEST(ReportQueueTest, EntryToASleepingReaderArrivesWithinTheBound) {
    ReportQueue queue(8);
    Reader reader(queue);
    for (std::uint64_t i = 1; i <= 20; ++i) {
        const auto until = Clock::now() + kArrivalBound;
        while (!queue.ReaderSleeps() && Clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(queue.ReaderSleeps()) << "the reader never went to sleep";
        ASSERT_TRUE(Put(queue, i));
        ASSERT_TRUE(reader.WaitFor(i, kArrivalBound)) << "entry " << i << " never arrived";
    }
}

// Entries put at every moment of the reader's way to sleep (awake, looking
// again, saying it sleeps, asleep): none is stranded. One putter, so that no
// later entry wakes the reader for an earlier one.
TEST(ReportQueueTest, NoEntryIsStrandedWhateverTheReaderIsDoing) {
    ReportQueue queue(4096);
    Reader reader(queue);
    unsigned seed = 1;
    std::uint64_t put = 0;
    for (int round = 0; round < 3000; ++round) {
        // Pauses from nothing to past the reader's look-again time.
        seed = seed * 1103515245 + 12345;
        const auto until = Clock::now() + std::chrono::microseconds(seed >> 16 & 15);
        while (Clock::now() < until) {
        }
        ASSERT_TRUE(Put(queue, ++put));
        ASSERT_TRUE(reader.WaitFor(put, kArrivalBound))
            << "entry " << put << " waited past the bound for a reader that slept on";
    }
    EXPECT_TRUE(reader.InOrder());
}

// A putter that waits for room sleeps until the reader has freed half the
// ring, then goes on; nothing is refused or lost on the way.
TEST(ReportQueueTest, WaitingPutterGetsRoomOnceTheReaderFreesIt) {
    ReportQueue queue(16);
    for (std::uint64_t i = 1; i <= 16; ++i) ASSERT_TRUE(Put(queue, i));
    EXPECT_FALSE(Put(queue, 17)) << "a full ring refuses a putter that does not wait";
    std::atomic<bool> put{false};
    std::thread waiting([&] {
        put = Put(queue, 17, true);
        for (std::uint64_t i = 18; i <= 100; ++i) Put(queue, i, true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(put) << "the putter did not wait for room";
    Reader reader(queue);
    if (!reader.WaitFor(100, kArrivalBound)) {
        // The putter sleeps on for good: end here rather than wait for it.
        std::fprintf(stderr, "the waiting putter was never given room\n");
        std::_Exit(1);
    }
    waiting.join();
    EXPECT_TRUE(put);
    EXPECT_TRUE(reader.InOrder());
}

}  // namespace
}  // namespace vellox
