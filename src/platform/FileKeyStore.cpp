#include "platform/FileKeyStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/KeyFileText.h"
#include "platform/KeyPath.h"
#include "platform/ProfileNames.h"
#include "platform/UserHome.h"

namespace vellox {

namespace {

// A file that is larger than this is read only up to here and never rewritten.
constexpr std::size_t kMaxKeyFileSize = 8 * 1024 * 1024;

// Owns one descriptor, with -1 for none. A move leaves the source at -1, so two objects do not
// close the same number, which by then could belong to another open file.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this test a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Gives up ownership, for a caller that closes the descriptor itself.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Folds errno into the store's codes. ELOOP counts as not found because an open with O_NOFOLLOW
// can fail with it on a link, and a link is a value, not a key. EEXIST goes with ENOTEMPTY since
// removing a folder that still has entries may report either.
long CodeOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return kErrorFileNotFound;
        case ENAMETOOLONG:
            return kErrorInvalidParameter;
        case ENOTEMPTY:
        case EEXIST:
            return kErrorDirNotEmpty;
        default:
            return kErrorAccessDenied;  // EACCES, EPERM, EROFS, ENOSPC, EIO ...
    }
}

// A value name that can be a link in a folder.
bool IsValidLinkName(std::string_view name) {
    // A slash would lead the *at calls into a different folder, and "." and ".." are entries that
    // are never values.
    return IsValidValueName(name) && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

// A name for a temporary file beside the one it replaces, unique in this process.
std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart and the counter keeps calls apart: the first two names
    // in process 412 are .~vx412-0 and .~vx412-1.
    return ".~vx" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Opens a root folder; links within the configured root path itself are followed.
long OpenBase(const std::string& base, bool create, UniqueFd* fd) {
    *fd = UniqueFd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd->Valid()) return kErrorSuccess;
    // Only a missing absolute path is created; an existing path that cannot be opened keeps its
    // own error.
    if (errno != ENOENT || !create || base.empty() || base[0] != '/') return CodeOf(errno);
    // Makes each prefix in turn. For /a/b/c these are /a, /a/b and, once find returns npos and
    // substr takes the whole string, /a/b/c. A prefix that exists already is passed over.
    for (std::size_t slash = base.find('/', 1);; slash = base.find('/', slash + 1)) {
        std::string prefix = base.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return CodeOf(errno);
        if (slash == std::string::npos) break;
    }
    *fd = UniqueFd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd->Valid() ? kErrorSuccess : CodeOf(errno);
}

// Walks `parts` folder by folder from `from`, never through a link. With
// `create`, missing folders are made; a part that is a file or a link then
// fails with 5 (nothing can be created below a file key or a value).
long WalkFolders(int from, std::vector<std::string>::const_iterator begin,
                 std::vector<std::string>::const_iterator end, bool create, UniqueFd* result) {
    UniqueFd current(::fcntl(from, F_DUPFD_CLOEXEC, 0));
    if (!current.Valid()) return CodeOf(errno);
    for (auto part = begin; part != end; ++part) {
        int next =
            ::openat(current.Get(), part->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.Get(), part->c_str(), 0700) != 0 && errno != EEXIST) {
                return CodeOf(errno);
            }
            next = ::openat(current.Get(), part->c_str(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            if (create && (errno == ENOTDIR || errno == ELOOP)) return kErrorAccessDenied;
            return CodeOf(errno);
        }
        current = UniqueFd(next);
    }
    *result = std::move(current);
    return kErrorSuccess;
}

// Reads a file key. `complete` is false when the file is larger than we read.
long ReadFile(int folder, const std::string& leaf, std::string* text, bool* complete) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The check for a regular
    // file below then turns such a file away.
    UniqueFd fd(::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return CodeOf(errno);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return CodeOf(errno);
    if (!S_ISREG(st.st_mode)) return kErrorFileNotFound;
    text->clear();
    char buffer[16384];
    // The loop can end by size before the end of the file is seen, so a file of exactly 8388608
    // bytes is reported as incomplete too. SetStringValue and DeleteValue refuse to rewrite an
    // incomplete text.
    while (text->size() < kMaxKeyFileSize) {
        ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return CodeOf(errno);
        }
        if (got == 0) break;
        text->append(buffer, static_cast<std::size_t>(got));
    }
    *complete = text->size() < kMaxKeyFileSize;
    // After short reads the last append can pass the limit by up to 16383 bytes, one less than the
    // buffer.
    if (text->size() > kMaxKeyFileSize) text->resize(kMaxKeyFileSize);
    return kErrorSuccess;
}

// A write may take only part of the text, so `done` marks where the next one goes on; an
// interrupted write is repeated from the same place.
long WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return CodeOf(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return kErrorSuccess;
}

// Replaces the file `leaf` of `folder` by `text` in one rename, keeping its
// mode (and its owner where we may). A failure leaves the old file whole.
long ReplaceKeyFile(int folder, const std::string& leaf, const std::string& text) {
    struct stat st;
    // Looks at the name itself, not at a link's target, for the mode and owner that the new file
    // takes over.
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return CodeOf(errno);
    if (!S_ISREG(st.st_mode)) return kErrorFileNotFound;
    const std::string temporary = TemporaryName();
    // O_EXCL refuses a name that is already there instead of writing into it. Mode 0600 keeps the
    // text from other users until the old file's mode is applied.
    UniqueFd fd(::openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) return CodeOf(errno);
    long rc = kErrorSuccess;
    // The owner is set before the mode because a change of owner can clear the set-user-id and
    // set-group-id bits.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        (void)!::fchown(fd.Get(), st.st_uid, st.st_gid);  // only root may give a file away
    }
    if (::fchmod(fd.Get(), st.st_mode & 07777) != 0) rc = CodeOf(errno);
    if (rc == kErrorSuccess) rc = WriteAll(fd.Get(), text);
    // The data must reach the disk before the rename; otherwise a crash could leave the key's name
    // on a file whose contents were never stored.
    if (rc == kErrorSuccess && ::fdatasync(fd.Get()) != 0) rc = CodeOf(errno);
    if (rc == kErrorSuccess) {
        // Closed by hand because some file systems report a failed write only here. Release comes
        // first so that the destructor does not close the number a second time.
        if (::close(fd.Release()) != 0) rc = CodeOf(errno);
    }
    // Both names lie in one folder and so on one file system, where the rename is a single step: a
    // reader opens either the old file or the new one.
    if (rc == kErrorSuccess && ::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        rc = CodeOf(errno);
    }
    // A temporary file left behind would be a regular file in the folder, and ListFolder would
    // show it as a subkey.
    if (rc != kErrorSuccess) ::unlinkat(folder, temporary.c_str(), 0);
    return rc;
}

// Holds an exclusive lock on a folder while a file in it is read and
// rewritten, so that writers in other processes do not lose each other's lines.
class FolderLock {
  public:
    // Opens the folder anew because WalkFolders returns an O_PATH descriptor, which flock does not
    // accept. The folder is locked rather than the file since ReplaceKeyFile puts a new file under
    // the name, and a lock on the old one would no longer hold others back.
    explicit FolderLock(int folder)
        : fd_(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // The lock is advisory: it waits for writers that take it as well and does not stop a
        // program that ignores it.
        if (fd_.Valid()) ::flock(fd_.Get(), LOCK_EX);
    }
    ~FolderLock() {
        if (fd_.Valid()) ::flock(fd_.Get(), LOCK_UN);
    }

  private:
    UniqueFd fd_;
};

struct Listing {
    std::vector<std::string> subkeys;  // files and folders
    std::vector<std::string> links;    // values
};

// Sorts a folder's entries into subkeys and values and adds them to `listing`. On an error part of
// the entries may already be there, so the result counts only with kErrorSuccess.
long ListFolder(int folder, Listing* listing) {
    // A fresh open has a read position of its own, so each listing starts at the first entry. Once
    // fdopendir succeeds, closedir closes this descriptor too.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return CodeOf(errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first, because close may change errno.
        int error = errno;
        ::close(fd);
        return CodeOf(error);
    }
    long rc = kErrorSuccess;
    while (true) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) rc = CodeOf(errno);
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        // Some file systems do not supply the entry type, so it is asked for separately. An entry
        // that vanished in the meantime is skipped.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        }
        // Sockets, FIFOs and devices are neither keys nor values and are left out.
        if (type == DT_DIR || type == DT_REG) {
            listing->subkeys.push_back(std::move(name));
        } else if (type == DT_LNK) {
            listing->links.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    // readdir promises no order. EnumSubkey and EnumValue list the folder again on each call, so
    // an index keeps its meaning between calls only because the names are sorted.
    std::sort(listing->subkeys.begin(), listing->subkeys.end());
    std::sort(listing->links.begin(), listing->links.end());
    return rc;
}

long ReadLink(int folder, const std::string& name, std::string* data) {
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(folder, name.c_str(), target, sizeof target);
    // EINVAL says that the name exists but is not a link, so there is no such value. readlinkat
    // adds no closing NUL, which is why the data is taken by length.
    if (length < 0) return errno == EINVAL ? kErrorFileNotFound : CodeOf(errno);
    data->assign(target, static_cast<std::size_t>(length));
    return kErrorSuccess;
}

// Data too long for the caller's buffer is reported, and left whole for a
// caller that can take more.
long FitData(std::string* data) {
    return data->size() <= kMaxValueData ? kErrorSuccess : kErrorMoreData;
}

}  // namespace

// Where a key is on disk right now.
struct FileKeyStore::Located {
    UniqueFd parent;  // the folder that holds the key; invalid for a root folder
    // The last part of the path, used relative to `parent`; it stays empty for a root folder.
    std::string leaf;
    UniqueFd folder;  // the key itself, opened for reading, when it is a folder
    bool isFolder = false;
};

FileKeyStore::FileKeyStore(std::string homeFolder, std::string configFolder)
    : FileKeyStore(FileKeyStoreRoots{std::move(homeFolder), std::move(configFolder)}) {}

FileKeyStore::FileKeyStore(FileKeyStoreRoots roots) : roots_(std::move(roots)) {}

FileKeyStoreRoots FileKeyStore::CurrentUserRoots() {
    FileKeyStoreRoots roots;
    roots.home = OwnHomeFolder();
    roots.config = OwnConfigFolder(roots.home);
    return roots;
}

bool FileKeyStore::MapToDisk(const Handle& handle, std::string* base,
                             std::vector<std::string>* parts) const {
    auto from = handle.parts.begin();
    switch (handle.root) {
        case kHkeyCurrentUser:
            if (!roots_.profile.empty() && handle.parts.size() >= 3 &&
                handle.parts[0] == "Software" && handle.parts[1] == profile::kCompanyKey &&
                handle.parts[2] == profile::kAppTitle) {
                *base = roots_.profile;
                from += 3;
            } else if (!handle.parts.empty() && handle.parts.front() == "Software") {
                *base = roots_.config;
                ++from;
            } else {
                *base = roots_.home;
            }
            break;
        case kHkeyLocalMachine:
            *base = roots_.localMachine;
            break;
        case kHkeyUsers:
            *base = roots_.users;
            break;
        case kHkeyClassesRoot:
            *base = roots_.classesRoot;
            break;
        case kHkeyCurrentConfig:
            *base = roots_.currentConfig;
            break;
        case kHkeyDynData:
            *base = roots_.dynData;
            break;
        default:
            return false;
    }
    parts->assign(from, handle.parts.end());
    return !base->empty();
}

// The predefined roots need no table entry and carry full access. Other handles are copied out
// under the mutex, so the caller goes on without the lock even if the handle is closed meanwhile.
long FileKeyStore::Lookup(KeyHandle key, Handle* handle) const {
    switch (key) {
        case kHkeyClassesRoot:
        case kHkeyCurrentUser:
        case kHkeyLocalMachine:
        case kHkeyUsers:
        case kHkeyCurrentConfig:
        case kHkeyDynData:
            *handle = Handle{key, {}, KeyAccess::Full};
            return kErrorSuccess;
        default:
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(key);
    if (found == handles_.end()) return kErrorInvalidHandle;
    *handle = found->second;
    return kErrorSuccess;
}

// Appends the split path to the parent's parts without looking at the disk. The result still has
// the parent's access, which OpenKey and CreateKey then replace. A path that yields no parts
// stands for the parent itself.
long FileKeyStore::Extend(KeyHandle parent, const std::string& path, Handle* handle) const {
    std::vector<std::string> parts;
    if (long rc = SplitKeyPath(path, &parts); rc != kErrorSuccess) return rc;
    if (long rc = Lookup(parent, handle); rc != kErrorSuccess) return rc;
    handle->parts.insert(handle->parts.end(), parts.begin(), parts.end());
    return kErrorSuccess;
}

// Builds the name as text only; the key need not exist. A bad handle, a bad path or a root without
// a folder gives an empty string.
std::string FileKeyStore::DiskPath(KeyHandle root, const std::string& path) const {
    Handle handle;
    std::string base;
    std::vector<std::string> parts;
    if (Extend(root, path, &handle) != kErrorSuccess || !MapToDisk(handle, &base, &parts))
        return {};
    for (const std::string& part : parts) {
        // Adds a slash only where one is missing: "/" and "etc" give "/etc", not "//etc".
        if (base.empty() || base.back() != '/') base += '/';
        base += part;
    }
    return base;
}

// The access check comes before any look at the disk, so a write through a handle without full
// access fails the same way whether or not the key still exists.
long FileKeyStore::Find(KeyHandle key, bool write, Located* located) const {
    Handle handle;
    if (long rc = Lookup(key, &handle); rc != kErrorSuccess) return rc;
    if (write && handle.access != KeyAccess::Full) return kErrorAccessDenied;
    return Locate(handle, located);
}

long FileKeyStore::ReadKeyFile(const Located& key, std::string* text, bool* complete) {
    return ReadFile(key.parent.Get(), key.leaf, text, complete);
}

// Walks to the folder holding the key, then examines the last part without following a link. A
// folder key is opened for listing; for a file key `folder` stays invalid and callers open the
// file through `parent` and `leaf`.
long FileKeyStore::Locate(const Handle& handle, Located* key) const {
    std::string base;
    std::vector<std::string> parts;
    if (!MapToDisk(handle, &base, &parts)) return kErrorFileNotFound;
    UniqueFd baseFd;
    if (long rc = OpenBase(base, false, &baseFd); rc != kErrorSuccess) return rc;
    if (parts.empty()) {
        // OpenBase returns an O_PATH descriptor, which cannot be listed, so the folder is opened
        // again for reading. `parent` stays invalid, and DeleteSubkey recognises a root folder by
        // that.
        key->folder = UniqueFd(::openat(baseFd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        key->isFolder = true;
        return key->folder.Valid() ? kErrorSuccess : CodeOf(errno);
    }
    if (long rc = WalkFolders(baseFd.Get(), parts.begin(), parts.end() - 1, false, &key->parent);
        rc != kErrorSuccess) {
        return rc;
    }
    key->leaf = parts.back();
    struct stat st;
    if (::fstatat(key->parent.Get(), key->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return CodeOf(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        key->folder = UniqueFd(::openat(key->parent.Get(), key->leaf.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        key->isFolder = true;
        return key->folder.Valid() ? kErrorSuccess : CodeOf(errno);
    }
    return S_ISREG(st.st_mode) ? kErrorSuccess : kErrorFileNotFound;  // a link is a value
}

// Handle numbers count up and a closed one is not put back, so a stale number does not come to
// mean a newer key.
KeyHandle FileKeyStore::AddHandle(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    KeyHandle key = nextHandle_++;
    handles_[key] = std::move(handle);
    return key;
}

long FileKeyStore::OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                           KeyHandle* result) {
    Handle handle;
    if (long rc = Extend(parent, path, &handle); rc != kErrorSuccess) return rc;
    // The new handle gets the access asked for, whatever the parent's is.
    handle.access = access;
    Located key;
    if (long rc = Locate(handle, &key); rc != kErrorSuccess) return rc;
    if (!key.isFolder) {
        // The file must be readable, not merely present.
        UniqueFd fd(::openat(key.parent.Get(), key.leaf.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.Valid()) return CodeOf(errno);
    }
    *result = AddHandle(std::move(handle));
    return kErrorSuccess;
}

long FileKeyStore::CreateKey(KeyHandle parent, const std::string& path, KeyHandle* result) {
    Handle handle;
    if (long rc = Lookup(parent, &handle); rc != kErrorSuccess) return rc;
    if (handle.access != KeyAccess::Full) return kErrorAccessDenied;
    if (long rc = Extend(parent, path, &handle); rc != kErrorSuccess) return rc;
    handle.access = KeyAccess::Full;
    std::string base;
    std::vector<std::string> parts;
    if (!MapToDisk(handle, &base, &parts)) return kErrorFileNotFound;
    UniqueFd baseFd;
    if (long rc = OpenBase(base, true, &baseFd); rc != kErrorSuccess) return rc;
    if (!parts.empty()) {
        UniqueFd folder;
        if (long rc = WalkFolders(baseFd.Get(), parts.begin(), parts.end() - 1, true, &folder);
            rc != kErrorSuccess) {
            return rc;
        }
        const char* leaf = parts.back().c_str();
        struct stat st;
        if (::fstatat(folder.Get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return CodeOf(errno);
            UniqueFd created(::openat(folder.Get(), leaf,
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!created.Valid() && errno != EEXIST) return CodeOf(errno);
            if (::fstatat(folder.Get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return CodeOf(errno);
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return kErrorAccessDenied;
    }
    *result = AddHandle(std::move(handle));
    return kErrorSuccess;
}

long FileKeyStore::CloseKey(KeyHandle key) {
    Handle handle;
    if (long rc = Lookup(key, &handle); rc != kErrorSuccess) return rc;
    // Taken only after Lookup, which locks the same non-recursive mutex. A predefined root passes
    // Lookup but has no table entry, so closing it succeeds and changes nothing.
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(key);
    return kErrorSuccess;
}

// Reads the folder or file again on each call and picks one value by index. When the data is
// longer than kMaxValueData, the name and the full data are still filled in and the result is
// kErrorMoreData.
long FileKeyStore::EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                             std::string* data) {
    Located located;
    if (long rc = Find(key, false, &located); rc != kErrorSuccess) return rc;
    if (located.isFolder) {
        Listing listing;
        if (long rc = ListFolder(located.folder.Get(), &listing); rc != kErrorSuccess) return rc;
        if (index >= listing.links.size()) return kErrorNoMoreItems;
        *name = listing.links[index];
        if (long rc = ReadLink(located.folder.Get(), *name, data); rc != kErrorSuccess) return rc;
        return FitData(data);
    }
    std::string text;
    bool complete;
    if (long rc = ReadKeyFile(located, &text, &complete); rc != kErrorSuccess) return rc;
    std::vector<keyfile::Value> values = keyfile::ParseValues(text);
    if (index >= values.size()) return kErrorNoMoreItems;
    *name = values[index].name;
    *data = values[index].data;
    return FitData(data);
}

long FileKeyStore::QuerySubkeyCount(KeyHandle key, std::uint32_t* count) {
    Located located;
    if (long rc = Find(key, false, &located); rc != kErrorSuccess) return rc;
    *count = 0;
    // A file key has no subkeys, so its count is 0 without reading the file.
    if (!located.isFolder) return kErrorSuccess;
    Listing listing;
    if (long rc = ListFolder(located.folder.Get(), &listing); rc != kErrorSuccess) return rc;
    *count = static_cast<std::uint32_t>(listing.subkeys.size());
    return kErrorSuccess;
}

// Indexes refer to the sorted names of the moment. If subkey 0 is deleted, the former subkey 1
// moves to index 0, so a loop that deletes as it goes must not count up.
long FileKeyStore::EnumSubkey(KeyHandle key, std::uint32_t index, std::string* name) {
    Located located;
    if (long rc = Find(key, false, &located); rc != kErrorSuccess) return rc;
    if (!located.isFolder) return kErrorNoMoreItems;
    Listing listing;
    if (long rc = ListFolder(located.folder.Get(), &listing); rc != kErrorSuccess) return rc;
    if (index >= listing.subkeys.size()) return kErrorNoMoreItems;
    *name = SubkeyNameInPath(listing.subkeys[index]);
    return kErrorSuccess;
}

long FileKeyStore::QueryValue(KeyHandle key, const std::string& name, std::string* data) {
    Located located;
    if (long rc = Find(key, false, &located); rc != kErrorSuccess) return rc;
    if (located.isFolder) {
        // A name that cannot be a link cannot exist here either, so it is reported as not found
        // rather than as a bad parameter.
        if (!IsValidLinkName(name)) return kErrorFileNotFound;
        if (long rc = ReadLink(located.folder.Get(), name, data); rc != kErrorSuccess) return rc;
        return FitData(data);
    }
    std::string text;
    bool complete;
    if (long rc = ReadKeyFile(located, &text, &complete); rc != kErrorSuccess) return rc;
    // Where the parsed values repeat a name, the first one is taken.
    for (keyfile::Value& value : keyfile::ParseValues(text)) {
        if (value.name == name) {
            *data = std::move(value.data);
            return FitData(data);
        }
    }
    return kErrorFileNotFound;
}

long FileKeyStore::SetStringValue(KeyHandle key, const std::string& name, const std::string& data) {
    Located located;
    if (long rc = Find(key, true, &located); rc != kErrorSuccess) return rc;
    // The folder branch takes neither lock: each value is a link of its own, and no other value is
    // rewritten with it.
    if (located.isFolder) {
        // A link cannot have an empty target, and a NUL would end the target early when it is
        // passed as a C string.
        if (!IsValidLinkName(name) || data.empty() || data.find('\0') != std::string::npos) {
            return kErrorInvalidParameter;
        }
        const int folder = located.folder.Get();
        struct stat st;
        // A failed look is not an error here: mostly the value is new, and a real fault shows up
        // in the calls below.
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISLNK(st.st_mode)) {
            return kErrorAccessDenied;  // a subkey of that name is never replaced by a value
        }
        // A new link beside the old one, renamed over it: the link is re-pointed
        // in one step and whatever it pointed at stays untouched.
        const std::string temporary = TemporaryName();
        if (::symlinkat(data.c_str(), folder, temporary.c_str()) != 0) return CodeOf(errno);
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            long rc = CodeOf(errno);
            ::unlinkat(folder, temporary.c_str(), 0);
            return rc;
        }
        return kErrorSuccess;
    }
    if (!keyfile::IsValidName(name) || !IsValidValueData(data)) return kErrorInvalidParameter;
    // writeMutex_ orders the threads using this store and the folder lock orders processes. The
    // text must be read after both are held, or a line written in between would be lost with the
    // replacement.
    std::lock_guard<std::mutex> serial(writeMutex_);
    FolderLock lock(located.parent.Get());
    std::string text;
    bool complete;
    if (long rc = ReadKeyFile(located, &text, &complete); rc != kErrorSuccess) return rc;
    // A text cut at the size limit would lose everything beyond it if it were written back.
    if (!complete) return kErrorAccessDenied;
    return ReplaceKeyFile(located.parent.Get(), located.leaf, keyfile::SetValue(text, name, data));
}

long FileKeyStore::DeleteValue(KeyHandle key, const std::string& name) {
    Located located;
    if (long rc = Find(key, true, &located); rc != kErrorSuccess) return rc;
    if (located.isFolder) {
        if (!IsValidLinkName(name)) return kErrorFileNotFound;
        struct stat st;
        if (::fstatat(located.folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return CodeOf(errno);
        }
        // A subkey of that name is not a value and is left in place.
        if (!S_ISLNK(st.st_mode)) return kErrorFileNotFound;
        return ::unlinkat(located.folder.Get(), name.c_str(), 0) == 0 ? kErrorSuccess
                                                                      : CodeOf(errno);
    }
    if (!keyfile::IsValidName(name)) return kErrorFileNotFound;
    std::lock_guard<std::mutex> serial(writeMutex_);
    FolderLock lock(located.parent.Get());
    std::string text;
    bool complete;
    if (long rc = ReadKeyFile(located, &text, &complete); rc != kErrorSuccess) return rc;
    bool found;
    std::string changed = keyfile::DeleteValue(text, name, &found);
    // Without a match nothing is written, so the file is not replaced for a deletion that changes
    // nothing.
    if (!found) return kErrorFileNotFound;
    if (!complete) return kErrorAccessDenied;
    return ReplaceKeyFile(located.parent.Get(), located.leaf, changed);
}

// Deletes one key and does not descend into it: a folder that still holds subkeys or values fails
// with kErrorDirNotEmpty. Handles open on the deleted key stay in the table, and their next use
// reports it as not found unless the key has been made again.
long FileKeyStore::DeleteSubkey(KeyHandle key, const std::string& name) {
    Handle handle;
    if (long rc = Lookup(key, &handle); rc != kErrorSuccess) return rc;
    if (handle.access != KeyAccess::Full) return kErrorAccessDenied;
    std::vector<std::string> parts;
    if (long rc = SplitKeyPath(name, &parts); rc != kErrorSuccess) return rc;
    // A name without parts would mean the key itself, which is not its own subkey.
    if (parts.empty()) return kErrorInvalidParameter;
    // The key itself must be there (a file key has no subkeys to delete).
    Located parent;
    if (long rc = Locate(handle, &parent); rc != kErrorSuccess) return rc;
    if (!parent.isFolder) return kErrorFileNotFound;
    Handle victimHandle = handle;
    victimHandle.parts.insert(victimHandle.parts.end(), parts.begin(), parts.end());
    Located victim;
    if (long rc = Locate(victimHandle, &victim); rc != kErrorSuccess) return rc;
    // For the current user, the subkey "Software" maps to the `config` folder with no parts left,
    // so Locate sets no parent.
    if (!victim.parent.Valid()) return kErrorAccessDenied;  // a root folder stays
    // unlinkat removes a folder only with AT_REMOVEDIR and a file only without it.
    const int flags = victim.isFolder ? AT_REMOVEDIR : 0;
    victim.folder.Reset();
    if (::unlinkat(victim.parent.Get(), victim.leaf.c_str(), flags) != 0) return CodeOf(errno);
    return kErrorSuccess;
}

}  // namespace vellox
