#include "report/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "engine/DetectionSettings.h"
#include "engine/EngineServices.h"
#include "platform/OutputFile.h"
#include "report/LogFileRotation.h"
#include "report/ReportText.h"

namespace vellox {
namespace {

// Attempts to catch up with other writers renaming the file meanwhile.
constexpr int kReopenAttempts = 4;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Under the lock: a record torn by a writer that died mid-write (it is cut
// back to the last separator line) is never rotated or appended to.
off_t WholeRecordsSize(int fd) {
    struct stat status {};
    const off_t size = fstat(fd, &status) == 0 ? status.st_size : 0;
    static const std::string recordEnd = std::string(kFileSeparatorLength, '-') + "\r\n";
    const off_t whole = CutToLastWholeRecord(fd, size, recordEnd);
    return whole >= 0 ? whole : size;
}

}  // namespace

int LogFile::OpenPlainFile(int* error) const {
    const OutputFileOpening opening = OpenOutputFile(path_);
    if (opening.fd < 0) *error = opening.error;
    return opening.fd;
}

int LogFile::LockCurrentFile(int* error, std::chrono::milliseconds wait) const {
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        const int fd = OpenPlainFile(error);
        if (fd < 0) return -1;
        if (!LockOutputFile(fd, wait)) {
            *error = errno;
            close(fd);
            return -1;
        }
        // Another writer may have rotated or replaced the file while this one
        // waited; then the lock is on a file nobody appends to any more.
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && lstat(path_.c_str(), &named) == 0 && SameFile(held, named)) {
            return fd;
        }
        close(fd);  // drops the lock
    }
    *error = EAGAIN;
    return -1;
}

LogAppendResult LogFile::Append(std::string_view lines, std::int64_t budgetBytes, int* error,
                                int keep, std::chrono::milliseconds lockWait) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    int fd = LockCurrentFile(error, lockWait);
    if (fd < 0) return *error == EWOULDBLOCK ? LogAppendResult::kLocked : LogAppendResult::kOpenFailed;

    off_t size = WholeRecordsSize(fd);
    if (budgetBytes > 0 && size > 0 &&
        size + static_cast<off_t>(lines.size()) > static_cast<off_t>(budgetBytes)) {
        // The lock is still held, so no other writer appends to the file
        // between the check and the renames.
        if (RotateLogGenerations(path_, keep)) {
            close(fd);
            fd = LockCurrentFile(error, lockWait);
            if (fd < 0) {
                return *error == EWOULDBLOCK ? LogAppendResult::kLocked
                                             : LogAppendResult::kOpenFailed;
            }
            size = WholeRecordsSize(fd);
        }
    }

    // A tail without a record end in view is not ours to cut: the record
    // starts on a line of its own.
    char last = '\n';
    const bool lineEnd = size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
    const bool written = (!lineEnd || WriteAll(fd, "\r\n", error)) && WriteAll(fd, lines, error);
    if (!written && ftruncate(fd, size) != 0) {
        // Left as it is; the next record starts on a line of its own.
    }
    // Held open only for the record, so that the file system can be
    // unmounted or made read-only while monitoring goes on.
    close(fd);
    return written ? LogAppendResult::kWritten : LogAppendResult::kWriteFailed;
}

LogAppendResult AppendToLogFile(std::string_view lines, int* error,
                                std::chrono::milliseconds lockWait) {
    // One writer per path, made again when the path changes (tests do that).
    static std::mutex mutex;
    static std::shared_ptr<LogFile> file;
    std::shared_ptr<LogFile> current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!file || file->Path() != EngineLogFilePath()) {
            file = std::make_shared<LogFile>(EngineLogFilePath());
        }
        current = file;
    }
    return current->Append(lines, LogFileBudgetBytes(), error, LogFileKeep(), lockWait);
}

bool AppendLogFileRecord(const std::vector<std::string>& lines) {
    std::string record;
    for (const std::string& line : lines) record += line + "\r\n";
    record += std::string(kFileSeparatorLength, '-') + "\r\n";
    int error = 0;
    return AppendToLogFile(record, &error) == LogAppendResult::kWritten;
}

}  // namespace vellox
