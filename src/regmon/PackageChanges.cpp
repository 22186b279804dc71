/*
 * Tells whether a file still has the content an installed package recorded for it, whether dpkg's
 * locks are held, and whether a name is one of its temporary ones. A lookup goes through
 * Current(), which parses the database under Root() into one static table and keeps it until the
 * root or a modification time differs; the file is then hashed and compared with its record.
 * Conffiles are entered before the md5sums lists, and that order decides which record wins. The
 * lock and name questions do not use the table.
 */
#include "regmon/PackageChanges.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "regmon/SectionFile.h"

namespace vellox {

namespace {

std::string& Root() {
    // VELLOX_DPKG_ROOT points a test run of the programs at a database of
    // its own.
    static std::string root = [] {
        // Read on the first call only. A variable that is set but empty gives an empty root, not
        // the default.
        const char* set = std::getenv("VELLOX_DPKG_ROOT");
        return std::string(set != nullptr ? set : "/var/lib/dpkg");
    }();
    return root;
}

struct Recorded {
    std::string package;
    std::string md5;  // lower-case hex
};

// What the database records, read again whenever the status file or the
// info folder changed since.
struct Records {
    std::string root;
    timespec statusTime{};
    timespec infoTime{};
    bool loaded = false;
    std::unordered_map<std::string, Recorded> files;
};

Records& Cache() {
    static Records records;
    return records;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// All zeros when stat fails, so a path that stays missing compares equal and causes no reload.
timespec ChangeTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return info.st_mtim;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The status file's stanzas: "Package:" and the " /path md5" lines below
// "Conffiles:".
void ReadConffiles(const std::string& text, Records* records) {
    std::string package;
    bool inConffiles = false;
    for (const FileLine& line : SplitLines(text)) {
        const std::string_view t = line.text;
        if (t.empty()) {
            package.clear();
            inConffiles = false;
        } else if (t.front() == ' ' || t.front() == '\t') {
            if (!inConffiles || package.empty()) continue;
            const std::string_view field = Trim(t);
            const auto blank = field.find(' ');
            if (blank == std::string_view::npos) continue;
            const std::string path(field.substr(0, blank));
            const std::string_view rest = Trim(field.substr(blank + 1));
            // The hash ends at the next blank, which drops a trailing "obsolete"; the length test
            // below then turns away a word like "newconffile".
            const std::string md5(rest.substr(0, rest.find(' ')));
            // "newconffile" marks one not yet installed; "obsolete" ones
            // still count as the package's.
            if (md5.size() == 32) records->files[path] = {package, md5};
        } else {
            // Each unindented line closes the list unless it opens one, so the indented lines of
            // other fields are skipped above.
            inConffiles = t == "Conffiles:" || t.starts_with("Conffiles: ");
            if (t.starts_with("Package:")) package = std::string(Trim(t.substr(8)));
        }
    }
}

// info/<package>[:arch].md5sums: "<md5>  <path without the leading />".
void ReadMd5sums(const std::string& name, const std::string& text, Records* records) {
    // "libc6:amd64.md5sums" gives "libc6". The caller has checked the suffix; a shorter name would
    // make the subtraction wrap around.
    std::string package = name.substr(0, name.size() - std::strlen(".md5sums"));
    package = package.substr(0, package.find(':'));
    for (const FileLine& line : SplitLines(text)) {
        const std::string_view t = line.text;
        // 35 is the shortest line with a path: 32 hash characters, two blanks and one more
        // character.
        if (t.size() < 35 || t[32] != ' ') continue;
        std::string_view path = Trim(t.substr(33));
        if (path.empty()) continue;
        std::string full = path.front() == '/' ? std::string(path) : "/" + std::string(path);
        // Keeps a record that is already there, so a conffile's hash from the status file, read
        // earlier, is not replaced.
        records->files.try_emplace(std::move(full),
                                   Recorded{package, std::string(t.substr(0, 32))});
    }
}

const Records& Current() {
    Records& records = Cache();
    const std::string& root = Root();
    // Both times are taken before the files are read: a change made during the reading then shows
    // as a different time at the next call.
    const timespec statusTime = ChangeTime(root + "/status");
    const timespec infoTime = ChangeTime(root + "/info");
    if (records.loaded && records.root == root && SameTime(records.statusTime, statusTime) &&
        SameTime(records.infoTime, infoTime))
        return records;
    // Marked loaded before anything is read, so an unreadable database counts as empty until a
    // time or the root changes.
    records = Records{root, statusTime, infoTime, true, {}};
    if (root.empty()) return records;
    std::string text;
    if (ReadTextFile(root + "/status", &text)) ReadConffiles(text, &records);
    const std::string info = root + "/info";
    if (DIR* dir = ::opendir(info.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Eight characters is the bare suffix, which would give an empty package name.
            if (!name.ends_with(".md5sums") || name.size() == 8) continue;
            if (ReadTextFile(info + "/" + name, &text)) ReadMd5sums(name, text, &records);
        }
        ::closedir(dir);
    }
    return records;
}

// The file's MD5 in lower-case hex, read in pieces whatever its size; empty
// when it cannot be read or is no regular file.
std::string Md5OfFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the regular file test comes
    // only after it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string result;
    struct stat info {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && context &&
        EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1) {
        std::array<char, 65536> buffer;
        bool ok = true;
        while (ok) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Zero is the end of the file; a read error clears `ok`, so the hash of a partly
                // read file is not returned.
                ok = n == 0;
                break;
            }
            ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) == 1;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (ok && EVP_DigestFinal_ex(context.get(), digest, &length) == 1) {
            static constexpr char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < length; ++i) {
                // High half first: the byte 0xa3 becomes "a3", and the 16 bytes of an MD5 become
                // 32 characters.
                result += kHex[digest[i] >> 4];
                result += kHex[digest[i] & 15];
            }
        }
    }
    ::close(fd);
    return result;
}

// Asks whether a write lock could be placed, without taking one: F_GETLK sets l_type to F_UNLCK
// when nothing stands in the way. A lock file that cannot be opened counts as not held.
bool Locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

bool IsPackageTemporaryName(std::string_view name) {
    const auto slash = name.rfind('/');
    // Only the last part of a path counts: "/etc/a.ucf-old/b" is judged as "b".
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    for (const char* suffix : {".dpkg-new", ".dpkg-tmp", ".dpkg-old", ".dpkg-dist"}) {
        if (name.ends_with(suffix)) return true;
    }
    return name.find(".ucf-") != std::string_view::npos;
}

// The cached table needs no clearing here, since Current() compares the root it was loaded from.
void SetPackageDatabaseRoot(std::string root) { Root() = std::move(root); }

const std::string& PackageDatabaseRoot() { return Root(); }

bool PackageManagerBusy() {
    const std::string& root = Root();
    return !root.empty() && (Locked(root + "/lock-frontend") || Locked(root + "/lock"));
}

std::string PackageOfFile(const std::string& path) {
    const Records& records = Current();
    auto found = records.files.find(path);
    // With /lib a link to /usr/lib, packages may record either path.
    if (found == records.files.end() && path.starts_with("/usr/"))
        found = records.files.find(path.substr(4));
    if (found == records.files.end()) return {};
    // The file is hashed under the path asked for, even when the record was found without "/usr".
    // A failed hash is empty and matches no record, as both readers store exactly 32 characters.
    return Md5OfFile(path) == found->second.md5 ? found->second.package : std::string{};
}

}  // namespace vellox
