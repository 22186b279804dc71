#pragma once
// The files the program appends its records to (vellox.log, its rotation,
// the JSON event file) opened so that another user cannot turn them against
// their owner or stall the writer: never through a symbolic link, only a
// regular file that belongs to the running user, created for the user alone,
// locked with a bounded wait, and cut back to its last whole record when a
// writer died in the middle of one.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace vellox {

struct OutputFileOpening {
    int fd = -1;        // open to append, with read access where the file allows it
    int error = 0;      // the system's error number when fd is -1
    std::string problem;  // why, when fd is -1 (the path is the caller's to name)
};

// Opens `path` to append, creating it with mode 0600 (the umask may make it
// tighter). Refuses a link (ELOOP), a folder (EISDIR), anything else that is
// no regular file, such as a FIFO or a device (EINVAL), and a file of another
// user (EPERM). The descriptor is blocking and closed on exec.
OutputFileOpening OpenOutputFile(const std::string& path);

// Takes the exclusive lock of `fd`, waiting at most `limit` (zero: one try);
// false when another holder keeps it that long (errno EWOULDBLOCK) or on an error.
bool LockOutputFile(int fd, std::chrono::milliseconds limit);

// How long a writer waits for a file another process holds locked before its
// records wait for a later try.
inline constexpr std::chrono::milliseconds kOutputLockWait{200};

// Cuts the locked file `fd` of `size` bytes back to the end of its last whole
// record, each record ending in `recordEnd` at the start of a line (a torn
// one stays from a writer that died mid-write). Only the last `kTornTailLimit`
// bytes are looked at; a file whose tail holds no record end is kept whole.
// Returns the size after the cut, or -1 when the file could not be read or
// cut (then nothing was changed).
inline constexpr off_t kTornTailLimit = 1 << 20;
off_t CutToLastWholeRecord(int fd, off_t size, std::string_view recordEnd);

}  // namespace vellox
