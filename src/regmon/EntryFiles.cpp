/*
 * Reads, removes, rewrites and replaces single folder entries through open folder descriptors
 * instead of full paths. Each changing call opens the entry's folder with OpenEntryFolder, has the
 * caller's check or a file identity confirm that the name still stands for what was seen, and only
 * then acts. New content and new links are made under a temporary name in the same folder and
 * renamed into place, so a reader meets the old entry or the new one, not a half-written file. A
 * process-wide map of our own rewrites lets several undos work on one file in turn.
 */
#include "regmon/EntryFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/KeyStore.h"
#include "platform/OwnerRights.h"
#include "regmon/SectionFile.h"

namespace vellox {

namespace {

// Owns one descriptor and closes it when destroyed or replaced; -1 stands for none. Copying is
// barred because two owners would close the same number twice, perhaps after it had been given to
// another file.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// The folder that holds an entry, opened from the place's folder with the
// rights of the user who controls the place, kept while it is open.
struct EntryFolder {
    // Declared first and so destroyed last: both descriptors are closed before the rights go.
    std::optional<OwnerRights> rights;
    Fd place;
    Fd below;  // when the entry lies in a subfolder of the place
    std::string name;
    int fd() const { return below.get() >= 0 ? below.get() : place.get(); }
};

// For "conf.d/a.conf", `below` is opened on "conf.d" and `name` becomes "a.conf"; without a slash
// `below` stays unset and fd() yields the place itself. After a failure `opened` may be partly
// filled; its members clean up after themselves.
long OpenEntryFolder(const EntryPath& entry, EntryFolder* opened) {
    opened->rights.emplace(entry.folder);
    if (!opened->rights->Safe()) return kErrorPlaceNotSafe;
    opened->place.reset(::open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened->place.get() < 0) return CodeOfErrno(errno);
    const auto slash = entry.relative.rfind('/');
    opened->name = slash == std::string::npos ? entry.relative : entry.relative.substr(slash + 1);
    // An empty last part, as in "conf.d/", and the dot names stand for a folder, not for an entry
    // in it.
    if (opened->name.empty() || opened->name == "." || opened->name == "..")
        return kErrorInvalidParameter;
    if (slash != std::string::npos) {
        opened->below.reset(OpenBeneath(opened->place.get(), entry.relative.substr(0, slash),
                                        O_PATH | O_DIRECTORY));
        if (opened->below.get() < 0) return CodeOfErrno(errno);
    }
    return kErrorSuccess;
}

// What our own rewrites turned a file into, so that a second undo in the
// same file, asked about in the same check, knows the file as its own.
std::mutex ownRewritesLock;
std::map<std::tuple<unsigned long long, unsigned long long, long long, long long, long>,
         FileIdentity>
    ownRewrites;

// Size and change time belong to the key because an inode number can be reused and a file edited
// in place keeps its own.
auto Key(const FileIdentity& id) {
    return std::make_tuple(id.device, id.inode, id.size, id.changeSeconds, id.changeNanoseconds);
}

void RememberRewrite(const FileIdentity& before, const FileIdentity& after) {
    std::lock_guard<std::mutex> hold(ownRewritesLock);
    // Bounds the map. After a clear, an undo still holding an older identity finds no way to the
    // present one and ends with kErrorNotTheFileRead.
    if (ownRewrites.size() > 256) ownRewrites.clear();
    ownRewrites[Key(before)] = after;
}

// Follows the chain of our rewrites from the identity the check read. If two undos turned A into B
// and B into C, a third that still holds A goes A, B, C and matches. A change by anyone else
// breaks the chain. The step limit ends the walk even if the links should form a circle.
bool IsTheFileRead(FileIdentity read, const FileIdentity& now) {
    std::lock_guard<std::mutex> hold(ownRewritesLock);
    for (int step = 0; step < 64; ++step) {
        if (read == now) return true;
        const auto next = ownRewrites.find(Key(read));
        if (next == ownRewrites.end()) return false;
        read = next->second;
    }
    return false;
}

// A new file beside `name` in the folder, with `content`, the owner `owner`
// (when given) and `mode`; renamed over `name` once `stillThere` allows it.
long PutNewFile(int folder, const std::string& name, std::string_view content,
                const struct stat* owner, unsigned mode, const std::function<long()>& stillThere,
                FileIdentity* written) {
    // The process id keeps two processes apart and the shared counter two threads, giving names
    // like ".a.conf.vellox-1234-0". A leftover file of the same name only costs another attempt.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp =
            "." + name + ".vellox-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL makes sure the file is newly created here, and 0600 keeps the content from other
        // users until the final mode is set.
        fd.reset(::openat(folder, temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST) return CodeOfErrno(errno);
    }
    if (fd.get() < 0) return kErrorAccessDenied;
    long result = kErrorSuccess;
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0) {
        result = CodeOfErrno(errno);
    } else if (owner != nullptr && (made.st_uid != owner->st_uid || made.st_gid != owner->st_gid) &&
               ::fchown(fd.get(), owner->st_uid, owner->st_gid) != 0) {
        // A file that would change hands is not written at all.
        result = kErrorAccessDenied;
    } else if (::fchmod(fd.get(), SafeRewriteMode(mode)) != 0 || !WriteWhole(fd.get(), content) ||
               ::fsync(fd.get()) != 0) {
        result = CodeOfErrno(errno);
    } else if (result = stillThere(); result == kErrorSuccess) {
        if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
            result = CodeOfErrno(errno);
        } else {
            // Taken after the rename, because a rename can update the change time, which is part
            // of the identity.
            if (written != nullptr && ::fstat(fd.get(), &made) == 0) *written = IdentityOf(made);
            return kErrorSuccess;
        }
    }
    ::unlinkat(folder, temp.c_str(), 0);
    return result;
}

}  // namespace

// "/etc/crontab" gives "/etc" and "crontab", "/crontab" gives "/" and "crontab", and a bare
// "crontab" lies in ".". A trailing slash leaves the name empty, which EntryCanChange takes as the
// folder itself and the changing calls refuse.
EntryPath SplitEntryPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

long ReadEntryAt(int folder, const std::string& name, std::string* content, struct stat* info) {
    // O_NONBLOCK keeps the open from hanging on a named pipe; the file type can only be tested
    // afterwards.
    Fd fd(OpenBeneath(folder, name, O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0) return CodeOfErrno(errno);
    if (::fstat(fd.get(), info) != 0 || !S_ISREG(info->st_mode)) return kErrorNotTheFileRead;
    if (info->st_size > static_cast<off_t>(kMaxWatchedFileSize)) return kErrorMoreData;
    content->clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CodeOfErrno(errno);
        if (got == 0) break;
        content->append(buffer, static_cast<std::size_t>(got));
        // The size is tested again while reading, since the file may grow after fstat. `content`
        // then holds a partial read, so callers must look at the result first.
        if (content->size() > kMaxWatchedFileSize) return kErrorMoreData;
    }
    return kErrorSuccess;
}

// Answers ahead of time whether a change could work, without making one. With `fileItself` the
// name must be a regular file now; otherwise a missing name or a link will do, as it can be
// created or replaced. An empty relative path asks about the folder alone.
bool EntryCanChange(const EntryPath& entry, bool fileItself) {
    EntryFolder folder;
    if (entry.relative.empty()) {
        folder.rights.emplace(entry.folder);
        folder.place.reset(::open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return folder.rights->Safe() && folder.place.get() >= 0 &&
               ::faccessat(folder.place.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    }
    if (OpenEntryFolder(entry, &folder) != kErrorSuccess) return false;
    // Removing and renaming need write and search rights on the folder, not on the file.
    // AT_EACCESS tests the effective ids; the default would test the real ones.
    if (::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat info {};
    if (::fstatat(folder.fd(), folder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return !fileItself;
    if (S_ISLNK(info.st_mode)) return !fileItself;
    if (!S_ISREG(info.st_mode)) return false;
    Fd file(OpenBeneath(folder.fd(), folder.name, O_RDONLY | O_NONBLOCK));
    int flags = 0;
    // An immutable or append-only file can be neither unlinked nor renamed over, even with full
    // rights on its folder. Where the flags cannot be read, they do not count against the file.
    if (file.get() >= 0 && ::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
        return false;
    return true;
}

// The check gets the same open folder the removal uses, so both look at one place even if its path
// is changed meanwhile. A link is removed itself, not its target.
long RemoveEntry(const EntryPath& entry, const EntryCheck& check) {
    EntryFolder folder;
    if (const long opened = OpenEntryFolder(entry, &folder); opened != kErrorSuccess) return opened;
    if (const long still = check(folder.fd(), folder.name); still != kErrorSuccess) return still;
    return ::unlinkat(folder.fd(), folder.name.c_str(), 0) == 0 ? kErrorSuccess
                                                                : CodeOfErrno(errno);
}

// Passes the present content to `edit` and puts the result in the file's place; an error from
// `edit` leaves the file untouched. A null `read` skips the comparison with what the check saw,
// but a change during the edit is still refused.
long RewriteEntry(const EntryPath& entry, const FileIdentity* read,
                  const std::function<long(const std::string&, std::string*)>& edit) {
    EntryFolder folder;
    if (const long opened = OpenEntryFolder(entry, &folder); opened != kErrorSuccess) return opened;
    // Held open to the end, so the inode number cannot pass to another file while identities are
    // compared.
    Fd file(OpenBeneath(folder.fd(), folder.name, O_RDONLY | O_NONBLOCK));
    if (file.get() < 0) return CodeOfErrno(errno);  // a link is refused as access denied
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return CodeOfErrno(errno);
    if (!S_ISREG(info.st_mode)) return kErrorNotTheFileRead;
    const FileIdentity before = IdentityOf(info);
    if (read != nullptr && !IsTheFileRead(*read, before)) return kErrorNotTheFileRead;
    std::string content;
    if (const long got = ReadEntryAt(folder.fd(), folder.name, &content, &info);
        got != kErrorSuccess)
        return got;
    // ReadEntryAt opened the name a second time; this makes sure it met the same file, whose owner
    // and mode are reused below.
    if (!(IdentityOf(info) == before)) return kErrorNotTheFileRead;
    std::string updated;
    if (const long edited = edit(content, &updated); edited != kErrorSuccess) return edited;
    // Until the rename, the name must still stand for the file edited.
    const auto unchanged = [&]() -> long {
        struct stat now {};
        if (::fstatat(folder.fd(), folder.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            return CodeOfErrno(errno);
        return IdentityOf(now) == before ? kErrorSuccess : kErrorNotTheFileRead;
    };
    FileIdentity after;
    const long put = PutNewFile(folder.fd(), folder.name, updated, &info, info.st_mode & 07777,
                                unchanged, &after);
    if (put == kErrorSuccess) RememberRewrite(before, after);
    return put;
}

// A regular file already there passes on its owner and mode; `mode` counts only when there is
// none. The check runs twice, before any work and again just before the rename.
long ReplaceEntry(const EntryPath& entry, const std::string& content, unsigned mode,
                  const EntryCheck& check) {
    EntryFolder folder;
    if (const long opened = OpenEntryFolder(entry, &folder); opened != kErrorSuccess) return opened;
    if (const long still = check(folder.fd(), folder.name); still != kErrorSuccess) return still;
    struct stat current {};
    const bool regular =
        ::fstatat(folder.fd(), folder.name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(current.st_mode);
    return PutNewFile(
        folder.fd(), folder.name, content, regular ? &current : nullptr,
        regular ? current.st_mode & 07777 : mode, [&] { return check(folder.fd(), folder.name); },
        nullptr);
}

long ReplaceWithLink(const EntryPath& entry, const std::string& target, const EntryCheck& check) {
    EntryFolder folder;
    if (const long opened = OpenEntryFolder(entry, &folder); opened != kErrorSuccess) return opened;
    if (const long still = check(folder.fd(), folder.name); still != kErrorSuccess) return still;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp =
            ".vellox-link-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        // A symlink cannot be created over an existing name, hence the temporary link and the
        // rename.
        if (::symlinkat(target.c_str(), folder.fd(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return CodeOfErrno(errno);
        }
        // As for a file: until the rename, the name must still allow it.
        long result = check(folder.fd(), folder.name);
        if (result == kErrorSuccess &&
            ::renameat(folder.fd(), temp.c_str(), folder.fd(), folder.name.c_str()) != 0)
            result = CodeOfErrno(errno);
        if (result != kErrorSuccess) ::unlinkat(folder.fd(), temp.c_str(), 0);
        return result;
    }
    return kErrorAccessDenied;
}

// readlinkat adds no terminating null, so the returned length sets the end. On failure `target`
// keeps its old value.
bool ReadLinkAt(int folder, const std::string& name, std::string* target) {
    char buffer[4096];
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length < 0) return false;
    target->assign(buffer, static_cast<std::size_t>(length));
    return true;
}

}  // namespace vellox
