#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace vellox {

namespace {

OutputFileOpening Refused(int error, const std::string& why) {
    OutputFileOpening opening;
    opening.error = error;
    opening.problem = why;
    return opening;
}

int OpenNoFollow(const std::string& path, int access) {
    // O_NONBLOCK: a FIFO planted in the file's place must not hang the writer
    // before it has been looked at.
    return open(path.c_str(), access | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                0600);
}

}  // namespace

OutputFileOpening OpenOutputFile(const std::string& path) {
    // Read access too, for the look at a torn end; a file we may only write
    // is written without it.
    int fd = OpenNoFollow(path, O_RDWR);
    if (fd < 0 && errno == EACCES) fd = OpenNoFollow(path, O_WRONLY);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            return Refused(error, "a symbolic link stands in its place; never written through");
        }
        return Refused(error, std::strerror(error));
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        return Refused(error, std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        if (S_ISDIR(status.st_mode)) return Refused(EISDIR, std::strerror(EISDIR));
        return Refused(EINVAL, "not a regular file; refused");
    }
    if (status.st_uid != geteuid()) {
        close(fd);
        return Refused(EPERM,
                       "belongs to another user (uid " + std::to_string(status.st_uid) +
                           "); refused");
    }
    fcntl(fd, F_SETFL, O_APPEND);
    OutputFileOpening opening;
    opening.fd = fd;
    return opening;
}

bool LockOutputFile(int fd, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

off_t CutToLastWholeRecord(int fd, off_t size, std::string_view recordEnd) {
    if (size <= 0) return size;
    const off_t endSize = static_cast<off_t>(recordEnd.size());
    // The common case first: the file ends in a whole record, its end at the
    // start of a line. (Only then is room made for the tail: zeroing a MiB
    // for each batch written cost more than writing it.)
    if (size >= endSize) {
        const off_t look = size > endSize ? endSize + 1 : endSize;
        std::string last(static_cast<std::size_t>(look), '\0');
        if (pread(fd, last.data(), last.size(), size - look) != look) return -1;
        const bool lineStart = recordEnd.front() == '\n' || look == endSize || last[0] == '\n';
        if (lineStart && last.compare(last.size() - recordEnd.size(), recordEnd.size(), recordEnd) == 0) {
            return size;
        }
    }
    std::string tail(static_cast<std::size_t>(std::min(size, kTornTailLimit)), '\0');
    const off_t from = size - static_cast<off_t>(tail.size());
    std::size_t got = 0;
    while (got < tail.size()) {
        const ssize_t n = pread(fd, tail.data() + got, tail.size() - got, from + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        got += static_cast<std::size_t>(n);
    }
    // The last record end that begins a line; the file's first byte begins one
    // only when the whole file is in view.
    std::size_t at = tail.size();
    off_t cut = -1;
    while (at > 0) {
        at = tail.rfind(recordEnd, at - 1);
        if (at == std::string::npos) break;
        const bool lineStart = recordEnd.front() == '\n' ||
                               (at > 0 ? tail[at - 1] == '\n' : from == 0);
        if (lineStart) {
            cut = from + static_cast<off_t>(at) + endSize;
            break;
        }
        if (at == 0) break;
    }
    if (cut < 0) {
        if (from > 0) return size;  // no end in sight: not ours to cut
        cut = 0;                    // one torn record and nothing before it
    }
    if (ftruncate(fd, cut) != 0) return -1;
    return cut;
}

}  // namespace vellox
