#pragma once
// An append-only file of whole lines, written in batches: at most a second
// after a line was added, when a batch grows large, and at the end. A line
// torn by a writer that died mid-write is cut off first. A batch is written
// whole or not at all (a write cut short by a full disk is cut
// off again and tried later), the file is opened again after log rotation
// (on request, and when the name no longer leads to the open file), and each
// stretch of failures is told once. Adding lines never waits for the file's
// lock or a failing file: the writing, and the wait for a lock another
// program holds (bounded, the lines wait for the next try meanwhile), happen
// on the flusher thread or in Flush. Only when kMaxPending wait for a file
// that takes them, just slower than they come, does adding wait for the
// flusher to take them.
#include <sys/types.h>

#include <atomic>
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
    // are dropped (and counted in the recovery line), or, while the file
    // takes lines, the adding thread waits.
    static constexpr std::size_t kMaxPending = 1 << 20;
    static constexpr std::size_t kBatch = 256 << 10;
    // Lines are added to a buffer this small first, and go on to the batch
    // together.
    static constexpr std::size_t kStaged = 16 << 10;

    // `path` "-" is standard output (never reopened). Nothing is opened yet.
    BufferedLineFile(std::string path, Notice notice,
                     std::chrono::milliseconds flushEvery = std::chrono::milliseconds(1000));
    ~BufferedLineFile();  // writes what is pending
    BufferedLineFile(const BufferedLineFile&) = delete;
    BufferedLineFile& operator=(const BufferedLineFile&) = delete;

    // `lines`: one or more whole lines, each ending in '\n'. Never writes.
    void Append(std::string_view lines);
    // Writes everything pending now, waiting for the file's lock at most
    // kOutputLockWait; false when the file could not take it. Opens the file
    // first when it is not open, so that an empty flush at the start tells at
    // once whether the file can be written.
    bool Flush();
    // Close and open the file by its name at the next write (log rotation).
    void Reopen();
    // True when no line waits for the file, or the lines wait for a file
    // that refuses them (no rights, a full disk) rather than for its lock.
    bool Settled();
    // Ends the flusher after a last Flush; the lines still pending then are
    // lost. Returns the lines lost over the file's life. Appending afterwards
    // loses the lines.
    std::uint64_t Close();

    const std::string& path() const { return path_; }

    // Lines given up beyond kMaxPending so far.
    std::uint64_t DroppedLines();

  private:
    bool WriteOut(std::vector<std::string>& notices);
    bool WriteBatch(const std::string& batch, std::vector<std::string>& notices);
    bool OpenFile(std::string& error);
    void CloseFile();
    bool Moved() const;
    void DropOldestLocked();
    void Tell(std::vector<std::string>& notices);
    void FlusherLoop();

    const std::string path_;
    const Notice notice_;
    const std::chrono::milliseconds flushEvery_;

    std::mutex mutex_;  // the lines and the requests below
    std::condition_variable wake_;
    std::condition_variable drained_;  // pending_ was taken, or the file refuses lines
    std::string staged_;   // the newest lines, less than kStaged
    std::string pending_;  // the lines before them
    std::uint64_t dropped_ = 0;  // since the file last took lines
    std::uint64_t lost_ = 0;     // over its life
    bool reopen_ = false;
    bool writing_ = false;  // a batch is out of pending_, on its way to the file
    bool wakeAsked_ = false;  // the flusher was woken for the batch in pending_
    bool stop_ = false;
    bool closed_ = false;
    std::atomic<bool> failing_{false};
    std::atomic<bool> lockedOut_{false};  // the last try found the lock held

    std::mutex fileMutex_;  // the open file, held by one writer at a time
    std::string outgoing_;  // the batch being written
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool startWithLineEnd_ = false;  // the file's last line was left without its end
    std::thread flusher_;
};

}  // namespace vellox
