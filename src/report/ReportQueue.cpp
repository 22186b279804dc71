#include "report/ReportQueue.h"

#include <linux/futex.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <chrono>

namespace vellox {
namespace {

// How long a reader that found nothing looks again before it sleeps: longer
// than the gap between two reports of a flood, much shorter than what a sleep
// and its wake-up cost the two sides.
constexpr std::chrono::microseconds kLookAgainFor{4};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while `word` holds `expected` (a wake-up or a changed word ends it;
// the caller looks again either way).
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

#if defined(__x86_64__)
const bool ReportQueue::kPrefetchForWrite = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 8)) != 0;
}();
#endif

ReportQueue::ReportQueue(std::size_t capacity) {
    const std::size_t size = std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity);
    cells_ = std::make_unique<Cell[]>(size);
    mask_ = size - 1;
    // A cell is free for the write position equal to its sequence.
    for (std::size_t i = 0; i < size; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

QueuedReport* ReportQueue::Front() {
    Cell& cell = cells_[readPosition_ & mask_];
    if (cell.sequence.load(std::memory_order_acquire) != readPosition_ + 1) return nullptr;
    return &cell.entry;
}

void ReportQueue::Release() {
    Cell& cell = cells_[readPosition_ & mask_];
    // Free for the write position one lap on.
    cell.sequence.store(readPosition_ + mask_ + 1, std::memory_order_release);
    ++readPosition_;
    // Waiting putters are woken when half the ring is free again, not for
    // each cell: a reader and a putter that woke each other for every entry
    // would spend their time in the kernel. A full ring emptied passes half
    // of it, so a waiting putter is always woken.
    if ((readPosition_ & (mask_ >> 1)) == 0) WakePutters();
}

void ReportQueue::WakePutters() {
    // A read-modify-write reads the latest count, and orders the frees above
    // before it: a putter that counted itself in before its last look at the
    // ring is seen here, or its look sees the freed cells; neither misses the
    // other.
    if (putsWaiting_.fetch_add(0, std::memory_order_seq_cst) > 0) {
        frees_.fetch_add(1, std::memory_order_seq_cst);
        FutexWakeAll(frees_);
    }
}

void ReportQueue::WaitForEntry() {
    if (Front() != nullptr) return;
    WakePutters();
    const auto until = std::chrono::steady_clock::now() + kLookAgainFor;
    for (int look = 1; Front() == nullptr; ++look) {
        Relax();
        if (look % 16 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    while (Front() == nullptr) {
        const std::uint32_t ticket = puts_.load(std::memory_order_seq_cst);
        readerAsleep_.store(true, std::memory_order_seq_cst);
        // Looked at again after saying so: a putter either sees the reader
        // asleep and wakes it, or its entry is seen here.
        const Cell& cell = cells_[readPosition_ & mask_];
        if (cell.sequence.load(std::memory_order_seq_cst) != readPosition_ + 1) {
            FutexWait(puts_, ticket);
        }
        readerAsleep_.store(false, std::memory_order_relaxed);
    }
}

void ReportQueue::WakeSleepingReader() {
    puts_.fetch_add(1, std::memory_order_seq_cst);
    FutexWakeAll(puts_);
}

void ReportQueue::WaitForRoom() {
    const std::uint32_t ticket = frees_.load(std::memory_order_seq_cst);
    putsWaiting_.fetch_add(1, std::memory_order_seq_cst);
    const std::size_t position = writePosition_.load(std::memory_order_seq_cst);
    const Cell& cell = cells_[position & mask_];
    // Still full after counting in: sleep until the reader frees a cell.
    if (static_cast<std::ptrdiff_t>(cell.sequence.load(std::memory_order_seq_cst) - position) < 0) {
        FutexWait(frees_, ticket);
    }
    putsWaiting_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace vellox
