#pragma once
// A plain capture file mapped into memory, so that its records are read
// where the page cache holds them, without a copy. A file that another
// program cuts short while it is mapped would end the process with SIGBUS
// at the first read past its new end: the part that is gone reads as zeros
// instead, and CutShort() says so. One file is mapped at a time. A file of
// more than a piece is read ahead and given back behind the reader by a
// thread of its own (`MappedReadAhead`), so the bus error may come on
// either thread: the handler serves both, and CutOffset() tells the reader
// where the file ends, wherever it learnt of it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/MappedReadAhead.h"

namespace vellox {

class MappedCapture {
  public:
    // The whole of the regular file `fd`; null when it is empty, not a
    // regular file, cannot be mapped, or another file is mapped already.
    static std::unique_ptr<MappedCapture> Map(int fd);
    ~MappedCapture();
    MappedCapture(const MappedCapture&) = delete;
    MappedCapture& operator=(const MappedCapture&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Maps the file again when it has grown since (earlier pointers into it
    // are then void); false when it has not, or cannot be.
    bool Grow();
    // Some of the file went away while it was mapped.
    bool CutShort() const { return cutShort_->load(std::memory_order_relaxed); }
    // Where the file is known to end now: size() while it is not cut short.
    std::size_t CutOffset() const;
    // The pages before `offset` are read: they leave the process's memory
    // (the page cache keeps them), so that a long file does not fill it, and
    // the pieces after it are mapped in ahead. Called for every record.
    void Release(std::size_t offset) {
        if (readAhead_) {
            readAhead_->ReaderAt(offset);
        } else {
            ReleaseHere(offset);
        }
    }

  private:
    MappedCapture(int fd, const std::uint8_t* data, std::size_t size,
                  const std::atomic<bool>* cutShort)
        : fd_(fd), data_(data), size_(size), cutShort_(cutShort) {}
    // Without the read-ahead thread: the release on the reader's own thread.
    void ReleaseHere(std::size_t offset);

    int fd_;
    const std::uint8_t* data_;
    std::size_t size_;
    const std::atomic<bool>* cutShort_;
    std::size_t released_ = 0;
    mutable std::uintptr_t cutPage_ = 0;  // CutOffset's last answer, and the fault it was for
    mutable std::size_t cutOffset_ = 0;
    std::unique_ptr<MappedReadAhead> readAhead_;
    bool readAheadTried_ = false;
};

}  // namespace vellox
