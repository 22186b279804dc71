#pragma once
// A plain capture file mapped into memory, so that its records are read
// where the page cache holds them, without a copy. A file that another
// program cuts short while it is mapped would end the process with SIGBUS
// at the first read past its new end: the part that is gone reads as zeros
// instead, and CutShort() says so. One file is mapped at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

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
    bool CutShort() const;
    // The pages before `offset` are read: they leave the process's memory
    // (the page cache keeps them), so that a long file does not fill it.
    void Release(std::size_t offset);

  private:
    MappedCapture(int fd, const std::uint8_t* data, std::size_t size)
        : fd_(fd), data_(data), size_(size) {}

    int fd_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t released_ = 0;
};

}  // namespace vellox
