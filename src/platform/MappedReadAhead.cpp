#include "platform/MappedReadAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace vellox {
namespace {

// A fault maps the pages of the 64 KB around it that are in the page cache
// (the kernel's fault-around): one read in each 64 KB maps the piece.
constexpr std::size_t kTouchStep = 64 << 10;

// A wake-up missed while the thread was between its look and its sleep
// costs no more than this.
constexpr std::chrono::milliseconds kLookAgain{1};

std::size_t PieceStart(std::size_t offset) {
    return offset & ~(MappedReadAhead::kPiece - 1);
}

}  // namespace

std::unique_ptr<MappedReadAhead> MappedReadAhead::Start(const std::uint8_t* data,
                                                         std::size_t size, std::size_t offset,
                                                         const std::atomic<bool>* cutShort) {
    std::unique_ptr<MappedReadAhead> readAhead(
        new (std::nothrow) MappedReadAhead(data, size, offset, cutShort));
    if (!readAhead) return nullptr;
    try {
        readAhead->thread_ = std::thread(&MappedReadAhead::Run, readAhead.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return readAhead;
}

MappedReadAhead::MappedReadAhead(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                 const std::atomic<bool>* cutShort)
    : data_(const_cast<std::uint8_t*>(data)),
      size_(size),
      cutShort_(cutShort),
      nextWake_(PieceStart(offset) + kPiece),
      reader_(offset),
      populated_(PieceStart(offset)),
      released_(0) {}

MappedReadAhead::~MappedReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    moved_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void MappedReadAhead::Wake(std::size_t offset) {
    nextWake_ = PieceStart(offset) + kPiece;
    reader_.store(offset, std::memory_order_release);
    // Held: the thread is awake and reads the offset before it sleeps again,
    // or has just read it and sleeps until its next look a moment later.
    if (!mutex_.try_lock()) return;
    mutex_.unlock();
    moved_.notify_one();
}

void MappedReadAhead::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const std::size_t reader = PieceStart(reader_.load(std::memory_order_acquire));
        // What the reader has left behind goes first, so that the resident
        // part stays bounded while the reader runs ahead of this thread.
        if (released_ < reader) {
            const std::size_t from = released_;
            lock.unlock();
            // The page cache keeps the pages; they leave this process only.
            madvise(data_ + from, reader - from, MADV_DONTNEED);
            lock.lock();
            released_ = reader;
            continue;
        }
        // Then one piece ahead, from the one the reader is in.
        populated_ = std::max(populated_, reader);
        const std::size_t wanted = std::min(size_, reader + kPiecesAhead * kPiece);
        if (populated_ < wanted && !cutShort_->load(std::memory_order_relaxed)) {
            const std::size_t from = populated_;
            const std::size_t length = std::min(kPiece, wanted - from);
            lock.unlock();
            for (std::size_t at = from; at < from + length; at += kTouchStep) {
                (void)*static_cast<volatile const std::uint8_t*>(data_ + at);
            }
            lock.lock();
            populated_ = from + length;
            continue;
        }
        moved_.wait_for(lock, kLookAgain);
    }
}

}  // namespace vellox
