#include "platform/BufferedLineFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/OutputFile.h"

namespace vellox {

BufferedLineFile::BufferedLineFile(std::string path, Notice notice,
                                   std::chrono::milliseconds flushEvery)
    : path_(std::move(path)), notice_(std::move(notice)), flushEvery_(flushEvery) {
    flusher_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "line-flusher");  // told apart in top and perf
        FlusherLoop();
    });
}

BufferedLineFile::~BufferedLineFile() {
    std::uint64_t before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        before = lost_;
    }
    const std::uint64_t lost = Close();
    if (lost > before && notice_) {
        notice_(std::to_string(lost - before) + " lines could not be written to " + path_ +
                " and are lost");
    }
}

std::uint64_t BufferedLineFile::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return lost_;
        stop_ = true;
    }
    wake_.notify_all();
    drained_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    std::vector<std::string> notices;
    {
        std::lock_guard<std::mutex> file(fileMutex_);
        WriteOut(notices);
        CloseFile();
    }
    Tell(notices);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string* lines : {&staged_, &pending_}) {
        lost_ += static_cast<std::uint64_t>(std::count(lines->begin(), lines->end(), '\n'));
        lines->clear();
    }
    closed_ = true;
    return lost_;
}

void BufferedLineFile::Append(std::string_view lines) {
    bool wake;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_) {
            lost_ += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
            return;
        }
        // Lines gather in a small buffer of their own first: it stays in the
        // adding thread's cache, while the batch's memory was last read by
        // the flusher, and writing a line there (the lock's release waits
        // for that) cost more than making it. A failing file counts its
        // losses line by line as before.
        staged_.append(lines);
        if (staged_.size() < kStaged && !failing_) return;
        pending_.append(staged_);
        staged_.clear();
        if (pending_.size() > kMaxPending && !failing_ && !stop_) {
            // A file that only lags behind (lines come faster than the disk
            // takes them) is waited for: lines are lost only to a file that
            // refuses them or that another program keeps locked.
            wake_.notify_all();
            drained_.wait(lock, [this] {
                return pending_.size() <= kMaxPending || failing_ || stop_ || closed_;
            });
        }
        DropOldestLocked();
        // The flusher is woken once for each batch, not for each line after.
        wake = pending_.size() >= kBatch && !failing_ && !wakeAsked_;
        if (wake) wakeAsked_ = true;
    }
    if (wake) wake_.notify_all();
}

// Keeps the newest whole lines that fit.
void BufferedLineFile::DropOldestLocked() {
    if (pending_.size() <= kMaxPending) return;
    std::size_t cut = pending_.size() - kMaxPending;
    const std::size_t lineEnd = pending_.find('\n', cut > 0 ? cut - 1 : 0);
    cut = lineEnd == std::string::npos ? pending_.size() : lineEnd + 1;
    const auto lines = static_cast<std::uint64_t>(
        std::count(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(cut), '\n'));
    dropped_ += lines;
    lost_ += lines;
    pending_.erase(0, cut);
}

bool BufferedLineFile::Flush() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return true;  // nothing is kept after Close
    }
    std::vector<std::string> notices;
    bool written;
    {
        std::lock_guard<std::mutex> file(fileMutex_);
        written = WriteOut(notices);
    }
    Tell(notices);
    return written;
}

void BufferedLineFile::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    reopen_ = true;
}

bool BufferedLineFile::Settled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return (pending_.empty() && staged_.empty() && !writing_) || (failing_ && !lockedOut_);
}

void BufferedLineFile::Tell(std::vector<std::string>& notices) {
    if (!notice_) return;
    for (const std::string& notice : notices) notice_(notice);
}

bool BufferedLineFile::OpenFile(std::string& error) {
    if (path_ == "-") {
        fd_ = STDOUT_FILENO;
        return true;
    }
    const OutputFileOpening opening = OpenOutputFile(path_);
    if (opening.fd < 0) {
        error = opening.problem;
        return false;
    }
    struct stat status {};
    fstat(opening.fd, &status);
    fd_ = opening.fd;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return true;
}

void BufferedLineFile::CloseFile() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    fd_ = -1;
}

bool BufferedLineFile::Moved() const {
    if (fd_ < 0 || fd_ == STDOUT_FILENO) return false;
    struct stat byName {};
    if (lstat(path_.c_str(), &byName) != 0) return true;  // renamed or deleted
    return byName.st_dev != device_ || byName.st_ino != inode_;
}

// Under fileMutex_: takes the pending lines, writes them without holding the
// lines' lock (so that Append never waits), and puts back what the file did
// not take in front of what came meanwhile.
bool BufferedLineFile::WriteOut(std::vector<std::string>& notices) {
    // The batch's room is kept, and handed back to the lines: neither
    // grows afresh for each batch.
    std::string& batch = outgoing_;
    bool reopen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.append(staged_);
        staged_.clear();
        batch.swap(pending_);
        reopen = reopen_;
        reopen_ = false;
        writing_ = !batch.empty();
        wakeAsked_ = false;
    }
    drained_.notify_all();
    if (batch.empty() && !reopen && fd_ >= 0) return true;  // writing_ is false then
    if (reopen || Moved()) CloseFile();
    if (WriteBatch(batch, notices)) {
        batch.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        writing_ = false;
        if (failing_) {
            std::string line = "Events are written to " + path_ + " again";
            if (dropped_ > 0) line += " (" + std::to_string(dropped_) + " lines lost)";
            notices.push_back(line);
            failing_ = false;
            dropped_ = 0;
        }
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
    pending_.insert(0, batch);
    batch.clear();
    DropOldestLocked();
    drained_.notify_all();  // a refusing file keeps nobody waiting
    return false;
}

bool BufferedLineFile::WriteBatch(const std::string& pending, std::vector<std::string>& notices) {
    auto fail = [&](const std::string& why) {
        if (!failing_) notices.push_back("Unable to write events to " + path_ + ": " + why);
        failing_ = true;
        return false;
    };
    std::string error;
    if (fd_ < 0 && !OpenFile(error)) return fail(error);
    if (pending.empty()) return true;
    const bool regular = fd_ != STDOUT_FILENO;
    // Several monitors may append to one file: its lock keeps the look at its
    // end, the write and a cut-off together. Another program that keeps it
    // too long only delays the lines.
    lockedOut_ = regular && !LockOutputFile(fd_, kOutputLockWait);
    if (lockedOut_) {
        return fail(errno == EWOULDBLOCK ? "another program keeps it locked" : std::strerror(errno));
    }
    struct stat status {};
    off_t before = regular && fstat(fd_, &status) == 0 ? status.st_size : -1;
    if (before > 0) {
        // A line torn by a writer that died mid-write is cut off; a tail with
        // no line end in view is not ours to cut, and our first line starts
        // on a line of its own.
        const off_t whole = CutToLastWholeRecord(fd_, before, "\n");
        if (whole >= 0) before = whole;
        char last = '\n';
        if (before > 0 && pread(fd_, &last, 1, before - 1) == 1) startWithLineEnd_ = last != '\n';
    }

    std::string_view batch = pending;
    std::string withLineEnd;
    if (startWithLineEnd_) {
        withLineEnd = "\n" + pending;
        batch = withLineEnd;
    }
    std::size_t written = 0;
    int writeError = 0;
    while (written < batch.size()) {
        // A pipe shared with other writers (several monitors on one standard
        // output) keeps a write whole only up to PIPE_BUF: give it whole lines
        // in pieces of at most that size.
        std::size_t piece = batch.size() - written;
        if (!regular && piece > PIPE_BUF) {
            const std::size_t lineEnd = batch.rfind('\n', written + PIPE_BUF - 1);
            piece = lineEnd != std::string_view::npos && lineEnd >= written
                        ? lineEnd + 1 - written
                        : batch.find('\n', written) + 1 - written;
        }
        const ssize_t n = write(fd_, batch.data() + written, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeError = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (written < batch.size()) {
        // Nothing torn stays behind; the batch waits for the next try.
        if (before >= 0 && ftruncate(fd_, before) != 0) {
            // Could not cut it off: the next batch starts on a line of its own.
            startWithLineEnd_ = written > 0;
        }
        if (regular) flock(fd_, LOCK_UN);
        CloseFile();  // a full disk or a vanished device: open afresh next time
        return fail(std::strerror(writeError));
    }
    if (regular) flock(fd_, LOCK_UN);
    startWithLineEnd_ = false;
    return true;
}

void BufferedLineFile::FlusherLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, flushEvery_,
                       [this] { return stop_ || (pending_.size() >= kBatch && !failing_); });
        if (stop_) break;
        if (pending_.empty() && staged_.empty() && !reopen_) continue;
        lock.unlock();
        Flush();
        lock.lock();
    }
}

std::uint64_t BufferedLineFile::DroppedLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace vellox
