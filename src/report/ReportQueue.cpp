#include "report/ReportQueue.h"

#include <bit>

namespace vellox {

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
    cell.sequence.store(readPosition_ + mask_ + 1, std::memory_order_seq_cst);
    ++readPosition_;
    // Waiting putters are woken when half the ring is free again, not for
    // each cell: a reader and a putter that woke each other for every entry
    // would spend their time in the kernel. A full ring emptied passes half
    // of it, so a waiting putter is always woken.
    if ((readPosition_ & (mask_ >> 1)) == 0) WakePutters();
}

void ReportQueue::WakePutters() {
    // Seen after the reader's store above by a putter that counted itself
    // in before its last look at the ring, so neither misses the other.
    if (putsWaiting_.load(std::memory_order_seq_cst) > 0) {
        frees_.fetch_add(1, std::memory_order_seq_cst);
        frees_.notify_all();
    }
}

void ReportQueue::WaitForEntry() {
    if (Front() == nullptr) WakePutters();
    while (Front() == nullptr) {
        const std::uint32_t ticket = puts_.load(std::memory_order_seq_cst);
        readerAsleep_.store(true, std::memory_order_seq_cst);
        // Looked at again after saying so: a putter either sees the reader
        // asleep and wakes it, or its entry is seen here.
        const Cell& cell = cells_[readPosition_ & mask_];
        if (cell.sequence.load(std::memory_order_seq_cst) != readPosition_ + 1) {
            puts_.wait(ticket, std::memory_order_seq_cst);
        }
        readerAsleep_.store(false, std::memory_order_relaxed);
    }
}

void ReportQueue::WakeReader() {
    if (readerAsleep_.load(std::memory_order_seq_cst)) {
        puts_.fetch_add(1, std::memory_order_seq_cst);
        puts_.notify_one();
    }
}

void ReportQueue::WaitForRoom() {
    const std::uint32_t ticket = frees_.load(std::memory_order_seq_cst);
    putsWaiting_.fetch_add(1, std::memory_order_seq_cst);
    const std::size_t position = writePosition_.load(std::memory_order_seq_cst);
    const Cell& cell = cells_[position & mask_];
    // Still full after counting in: sleep until the reader frees a cell.
    if (static_cast<std::ptrdiff_t>(cell.sequence.load(std::memory_order_seq_cst) - position) < 0) {
        frees_.wait(ticket, std::memory_order_seq_cst);
    }
    putsWaiting_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace vellox
