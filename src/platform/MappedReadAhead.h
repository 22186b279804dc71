#pragma once
// The kernel's share of reading a mapped capture file, done on a thread of
// its own: the pieces just ahead of the reader are mapped in before it
// reaches them (a read of one byte in each stretch the kernel maps at a
// fault), and the pieces it has left behind are given back, so that the
// resident part of the file stays small for any length of file. The reader
// never waits for this thread: where it is not ahead, the reader's own page
// faults map the file as before. Where the file was cut short the thread's
// read raises the bus error that the mapping's handler turns into zeros;
// the thread then stops reading ahead.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace vellox {

class MappedReadAhead {
  public:
    // Read ahead and behind, in pieces of this size.
    static constexpr std::size_t kPiece = std::size_t{2} << 20;
    static constexpr std::size_t kPiecesAhead = 8;

    // For the mapping `data` of `size` bytes, read from `offset` on; null
    // when the thread cannot be started. The mapping must outlive it.
    static std::unique_ptr<MappedReadAhead> Start(const std::uint8_t* data, std::size_t size,
                                                  std::size_t offset,
                                                  const std::atomic<bool>* cutShort);
    ~MappedReadAhead();  // stops the thread
    MappedReadAhead(const MappedReadAhead&) = delete;
    MappedReadAhead& operator=(const MappedReadAhead&) = delete;

    // The reader stands at `offset`: one comparison a frame, a wake-up a
    // piece, and never a wait (the thread is woken only where it sleeps).
    void ReaderAt(std::size_t offset) {
        if (offset >= nextWake_) Wake(offset);
    }

  private:
    MappedReadAhead(const std::uint8_t* data, std::size_t size, std::size_t offset,
                    const std::atomic<bool>* cutShort);
    void Wake(std::size_t offset);
    void Run();

    std::uint8_t* const data_;
    const std::size_t size_;
    const std::atomic<bool>* const cutShort_;
    std::size_t nextWake_;  // the reader's side only

    std::mutex mutex_;
    std::condition_variable moved_;
    std::atomic<std::size_t> reader_;  // the reader's last offset told
    bool stop_ = false;                // under the mutex

    // The thread's own.
    std::size_t populated_;  // mapped in up to here
    std::size_t released_;   // given back up to here
    std::thread thread_;
};

}  // namespace vellox
