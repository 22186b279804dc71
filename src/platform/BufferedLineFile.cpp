#include "platform/BufferedLineFile.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vellox {

BufferedLineFile::BufferedLineFile(std::string path, Notice notice,
                                   std::chrono::milliseconds flushEvery)
    : path_(std::move(path)), notice_(std::move(notice)), flushEvery_(flushEvery) {
    flusher_ = std::thread([this] { FlusherLoop(); });
}

BufferedLineFile::~BufferedLineFile() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    flusher_.join();
    std::vector<std::string> notices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        FlushLocked(notices);
        CloseLocked();
    }
    Tell(notices);
}

void BufferedLineFile::Append(std::string_view lines) {
    std::vector<std::string> notices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.append(lines);
        if (pending_.size() > kMaxPending) {
            // Keep the newest whole lines that fit.
            std::size_t cut = pending_.size() - kMaxPending;
            const std::size_t lineEnd = pending_.find('\n', cut > 0 ? cut - 1 : 0);
            cut = lineEnd == std::string::npos ? pending_.size() : lineEnd + 1;
            for (std::size_t i = 0; i < cut; ++i) dropped_ += pending_[i] == '\n';
            pending_.erase(0, cut);
        }
        if (pending_.size() >= kBatch && !failing_) FlushLocked(notices);
    }
    Tell(notices);
}

bool BufferedLineFile::Flush() {
    std::vector<std::string> notices;
    bool written;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written = FlushLocked(notices);
    }
    Tell(notices);
    return written;
}

void BufferedLineFile::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    reopen_ = true;
}

void BufferedLineFile::Tell(std::vector<std::string>& notices) {
    if (!notice_) return;
    for (const std::string& notice : notices) notice_(notice);
}

bool BufferedLineFile::OpenLocked(std::string& error) {
    if (path_ == "-") {
        fd_ = STDOUT_FILENO;
        return true;
    }
    // Read access too, for the look at the last byte; a file we may only
    // write is written without it.
    int fd = open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        error = std::strerror(errno != 0 ? errno : EISDIR);
        close(fd);
        return false;
    }
    fd_ = fd;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    // A line left without its end (a crash mid-write of another program)
    // must not swallow our first line: looked at with the first write.
    checkEnd_ = S_ISREG(status.st_mode);
    return true;
}

void BufferedLineFile::CloseLocked() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    fd_ = -1;
}

bool BufferedLineFile::MovedLocked() const {
    if (fd_ < 0 || fd_ == STDOUT_FILENO) return false;
    struct stat byName {};
    if (stat(path_.c_str(), &byName) != 0) return true;  // renamed or deleted
    return byName.st_dev != device_ || byName.st_ino != inode_;
}

bool BufferedLineFile::FlushLocked(std::vector<std::string>& notices) {
    if (pending_.empty() && !reopen_ && fd_ >= 0) return true;
    if (reopen_ || MovedLocked()) CloseLocked();
    reopen_ = false;

    std::string error;
    if (fd_ < 0 && !OpenLocked(error)) {
        if (!failing_) notices.push_back("Unable to write events to " + path_ + ": " + error);
        failing_ = true;
        return false;
    }
    if (pending_.empty()) return true;
    struct stat status {};
    const bool regular =
        fd_ != STDOUT_FILENO && fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    // Several monitors may append to one file: its lock keeps the look at its
    // end, the write and a cut-off together.
    if (regular) flock(fd_, LOCK_EX);
    const off_t before = regular && fstat(fd_, &status) == 0 ? status.st_size : -1;
    if (checkEnd_ && before > 0) {
        char last = '\n';
        if (pread(fd_, &last, 1, before - 1) == 1) startWithLineEnd_ = last != '\n';
    }
    checkEnd_ = false;

    std::string_view batch = pending_;
    std::string withLineEnd;
    if (startWithLineEnd_) {
        withLineEnd = "\n" + pending_;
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
        if (!failing_) {
            notices.push_back("Unable to write events to " + path_ + ": " +
                              std::strerror(writeError));
        }
        failing_ = true;
        if (regular) flock(fd_, LOCK_UN);
        CloseLocked();  // a full disk or a vanished device: open afresh next time
        return false;
    }
    if (regular) flock(fd_, LOCK_UN);
    pending_.clear();
    startWithLineEnd_ = false;
    if (failing_) {
        std::string line = "Events are written to " + path_ + " again";
        if (dropped_ > 0) line += " (" + std::to_string(dropped_) + " lines lost)";
        notices.push_back(line);
        failing_ = false;
        dropped_ = 0;
    }
    return true;
}

void BufferedLineFile::FlusherLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, flushEvery_);
        if (stop_) break;
        if (pending_.empty() && !reopen_) continue;
        std::vector<std::string> notices;
        FlushLocked(notices);
        lock.unlock();
        Tell(notices);
        lock.lock();
    }
}

std::uint64_t BufferedLineFile::DroppedLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::size_t BufferedLineFile::PendingLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count(pending_.begin(), pending_.end(), '\n'));
}

}  // namespace vellox
