/*
 * Opens a path below an already open folder, refusing links and ways out, and turns a file's stat
 * data into an identity that can be compared, stored as text and read back. An open first checks
 * the names, then tries openat2, and walks one folder at a time where that call is not available.
 * Both routes report refusals through errno in the same way, so callers need not know which one
 * ran. The descriptor returned belongs to the caller, and the starting folder's descriptor is left
 * open.
 */
#include "platform/BeneathPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace vellox {

namespace {

// Whether the names of `relative` are all plain: no empty name (a leading
// '/'), no "." and no "..".
bool HasOnlyPlainNames(std::string_view relative) {
    if (relative.empty()) return false;
    std::size_t begin = 0;
    // The test is <= so that a trailing '/' is caught: for "a/" begin becomes 2, equal to the
    // size, and the empty last name is refused. For "a" it becomes 2, past the size of 1, and the
    // loop ends.
    while (begin <= relative.size()) {
        auto end = relative.find('/', begin);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view name = relative.substr(begin, end - begin);
        if (name.empty() || name == "." || name == "..") return false;
        begin = end + 1;
    }
    return true;
}

// close may overwrite errno, so the open's own error is put back; the -1 lets callers return the
// call directly.
int CloseKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

// For "a/b/c" this opens a, then b below it, each as a folder, and only c with the caller's flags.
// Each step starts from a descriptor, so renaming a folder already passed cannot redirect the
// walk.
int OpenBeneathByNames(int folder, std::string_view relative, int flags, unsigned mode) {
    if (!HasOnlyPlainNames(relative)) {
        errno = EXDEV;
        return -1;
    }
    int at = folder;
    std::size_t begin = 0;
    while (true) {
        const auto end = relative.find('/', begin);
        const std::string name(relative.substr(
            begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) {
            const int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
            if (at != folder) {
                if (fd < 0) return CloseKeepingErrno(at);
                ::close(at);
            }
            // O_PATH with O_NOFOLLOW opens a link itself: that is no file.
            if (fd >= 0 && (flags & O_PATH) != 0) {
                struct stat info {};
                if (::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) {
                    ::close(fd);
                    errno = ELOOP;
                    return -1;
                }
            }
            return fd;
        }
        // O_PATH needs no read permission on the folder, only search permission along the way.
        const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // A link where a folder should be is refused as a link.
            struct stat info {};
            if (errno == ENOTDIR && ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                errno = ELOOP;
            return at != folder ? CloseKeepingErrno(at) : -1;
        }
        // The parent is let go only once its child is open; `folder` itself is the caller's and is
        // not closed.
        if (at != folder) ::close(at);
        at = next;
        begin = end + 1;
    }
}

int OpenBeneath(int folder, std::string_view relative, int flags, unsigned mode) {
    // openat2 alone would accept "a/../b", which stays beneath the folder; checking first makes
    // both routes refuse it.
    if (!HasOnlyPlainNames(relative)) {
        errno = EXDEV;
        return -1;
    }
    // Learnt once: a kernel without openat2 says so with ENOSYS.
    static std::atomic<bool> haveOpenat2{true};
    if (haveOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC | O_NOFOLLOW);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const std::string path(relative);
        const long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
        // Some sandboxes' filters answer an unknown call with EPERM: the walk
        // by names then decides (and gives the same EPERM where it is real).
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            if (fd < 0) return -1;
            // O_PATH with O_NOFOLLOW opens a last-name link itself.
            if ((flags & O_PATH) != 0) {
                struct stat info {};
                if (::fstat(static_cast<int>(fd), &info) == 0 && S_ISLNK(info.st_mode)) {
                    ::close(static_cast<int>(fd));
                    errno = ELOOP;
                    return -1;
                }
            }
            return static_cast<int>(fd);
        }
        // Only ENOSYS is remembered. EPERM may concern this one file, so the next call tries
        // openat2 again.
        if (errno == ENOSYS) haveOpenat2.store(false, std::memory_order_relaxed);
    }
    return OpenBeneathByNames(folder, relative, flags, mode);
}

// The change time is used because, unlike the modification time, a program cannot set it to a
// chosen value.
FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
            static_cast<long long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec};
}

std::string IdentityText(const FileIdentity& identity) {
    // Five numbers of at most 20 characters, four separators and the NUL need 105 bytes.
    char text[128];
    std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%ld", identity.device, identity.inode,
                  identity.size, identity.changeSeconds, identity.changeNanoseconds);
    return text;
}

bool ParseIdentity(std::string_view text, FileIdentity* identity) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    const auto field = [&](auto* value, char separator) {
        const auto [next, error] = std::from_chars(at, end, *value);
        // `next == end` must be tested before *next is read, as a string_view need not end in a
        // NUL.
        if (error != std::errc{} || next == end || *next != separator) return false;
        at = next + 1;
        return true;
    };
    FileIdentity parsed;
    if (!field(&parsed.device, ':') || !field(&parsed.inode, ':') || !field(&parsed.size, ':') ||
        !field(&parsed.changeSeconds, '.'))
        return false;
    // The nanoseconds are a whole number, not a decimal fraction: ".5" means 5. They must end the
    // text, and `identity` stays untouched on any failure.
    const auto [next, error] = std::from_chars(at, end, parsed.changeNanoseconds);
    if (error != std::errc{} || next != end) return false;
    *identity = parsed;
    return true;
}

unsigned SafeRewriteMode(unsigned mode) {
    // For example 04775 becomes 0775 by the first mask and 0755 by the second.
    return mode & 0777 & ~static_cast<unsigned>(S_IWGRP | S_IWOTH);
}

}  // namespace vellox
