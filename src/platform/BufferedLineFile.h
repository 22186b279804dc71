#pragma once
// An append-only file of whole lines, written in batches: at most a second
// after a line was added, when a batch grows large, and at the end. A batch
// is written whole or not at all (a write cut short by a full disk is cut
// off again and tried later), the file is opened again after log rotation
// (on request, and when the name no longer leads to the open file), and each
// stretch of failures is told once.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vellox {

class BufferedLineFile {
  public:
    // Receives "Unable to write ..." once when writing starts to fail and a
    // line when it works again. Called on the writing thread, never under a
    // lock of this object; it must not wait for that thread.
    using Notice = std::function<void(const std::string&)>;

    // Lines waiting while the file cannot take them; beyond this the oldest
    // are dropped (and counted in the recovery line).
    static constexpr std::size_t kMaxPending = 1 << 20;
    static constexpr std::size_t kBatch = 64 << 10;

    // `path` "-" is standard output (never reopened). Nothing is opened yet.
    BufferedLineFile(std::string path, Notice notice,
                     std::chrono::milliseconds flushEvery = std::chrono::milliseconds(1000));
    ~BufferedLineFile();  // writes what is pending
    BufferedLineFile(const BufferedLineFile&) = delete;
    BufferedLineFile& operator=(const BufferedLineFile&) = delete;

    // `lines`: one or more whole lines, each ending in '\n'.
    void Append(std::string_view lines);
    // Writes everything pending now; false when the file could not take it.
    // Opens the file first when it is not open, so that an empty flush at the
    // start tells at once whether the file can be written.
    bool Flush();
    // Close and open the file by its name at the next write (log rotation).
    void Reopen();

    const std::string& path() const { return path_; }

    // Lines given up beyond kMaxPending so far, and lines still waiting
    // (lost if the program ended now).
    std::uint64_t DroppedLines();
    std::size_t PendingLines();

  private:
    bool FlushLocked(std::vector<std::string>& notices);
    bool OpenLocked(std::string& error);
    void CloseLocked();
    bool MovedLocked() const;
    void Tell(std::vector<std::string>& notices);
    void FlusherLoop();

    const std::string path_;
    const Notice notice_;
    const std::chrono::milliseconds flushEvery_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool startWithLineEnd_ = false;  // the file's last line was left without its end
    bool checkEnd_ = false;          // look at the file's last byte before the next write
    bool reopen_ = false;
    bool failing_ = false;
    std::uint64_t dropped_ = 0;
    bool stop_ = false;
    std::thread flusher_;
};

}  // namespace vellox
