#include "regmon/StartupPlaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/BeneathPath.h"
#include "platform/KeyStore.h"
#include "platform/OwnerRights.h"
#include "regmon/DesktopEntryKeys.h"
#include "regmon/EntryFiles.h"
#include "regmon/PackageChanges.h"
#include "regmon/PlaceUndoText.h"
#include "regmon/SectionFile.h"
#include "regmon/WineRegistryText.h"

namespace vellox {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// An empty folder gives the bare name, and a folder that ends in '/' gets no second one: "/" and
// "a" give "/a".
std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// An open folder and its entries in byte order of their names. Entries are
// read relative to the folder, so the long path to it is walked once.
struct Folder {
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN;  // DT_REG, DT_LNK, DT_DIR, ...
    };
    // Owned by this object; -1 means that nothing was opened. Copying is deleted because two
    // owners would close the same descriptor twice.
    int fd = -1;
    std::vector<Entry> entries;

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
};

// A missing folder gives false without a problem; any other failure is one.
// A subfolder (`parent` open, `name` in it) is opened without following a
// link, so it never leads out of the place.
bool ListFolder(const std::string& path, Folder* folder, PlaceReading* reading, int parent = -1,
                const std::string& name = {}) {
    folder->fd = parent < 0 ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : OpenBeneath(parent, name, O_RDONLY | O_DIRECTORY);
    if (folder->fd < 0) {
        if (errno != ENOENT) reading->problems.push_back(path + ": " + Reason(errno));
        return false;
    }
    const int listing = ::dup(folder->fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        reading->problems.push_back(path + ": " + Reason(errno));
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // dpkg's and ucf's files in the making: no launcher, run-parts or
        // systemd runs them, and they are renamed or gone when it is done.
        if (name == "." || name == ".." || IsPackageTemporaryName(name)) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(folder->fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISREG(info.st_mode)   ? DT_REG
                       : S_ISLNK(info.st_mode) ? DT_LNK
                       : S_ISDIR(info.st_mode) ? DT_DIR
                                               : DT_UNKNOWN;
            }
        }
        folder->entries.push_back({std::string(name), type});
    }
    ::closedir(dir);
    std::sort(folder->entries.begin(), folder->entries.end(),
              [](const Folder::Entry& a, const Folder::Entry& b) { return a.name < b.name; });
    return true;
}

// Reads the regular file `name` of a folder, through a link or not; the
// results of ReadRegularFile, and errno for the reason of a failure.
long ReadAt(int folder, const std::string& name, bool followLink, std::string* content,
            FileIdentity* identity = nullptr) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = followLink || folder == AT_FDCWD
                       ? ::openat(folder, name.c_str(), kFlags | (followLink ? 0 : O_NOFOLLOW))
                       : OpenBeneath(folder, name, kFlags);
    if (fd < 0) return CodeOfErrno(errno);
    struct stat info {};
    long result = kErrorSuccess;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        result = kErrorAccessDenied;
    } else if (info.st_size > static_cast<off_t>(kMaxWatchedFileSize)) {
        errno = EFBIG;
        result = kErrorMoreData;
    } else {
        // One read for a file that does not grow meanwhile.
        content->resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t got = 0;
        while (true) {
            const ssize_t n = ::read(fd, content->data() + got, content->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = CodeOfErrno(errno);
                break;
            }
            got += static_cast<std::size_t>(n);
            if (n == 0 || got < content->size()) break;
            if (content->size() >= kMaxWatchedFileSize) {
                errno = EFBIG;
                result = kErrorMoreData;
                break;
            }
            content->resize(content->size() * 2);
        }
        content->resize(got);
        if (identity != nullptr) *identity = IdentityOf(info);
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

// The checksum and size of the regular file `name` of a folder, read in
// pieces whatever its size; errno tells why it failed.
long ChecksumAt(int folder, const std::string& name, std::string* checksum, std::uint64_t* size) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return CodeOfErrno(errno);
    struct stat info {};
    long result = kErrorSuccess;
    std::uint64_t hash = kChecksumStart;
    *size = 0;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        result = kErrorAccessDenied;
    } else {
        std::string buffer(1 << 16, '\0');
        while (true) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) result = CodeOfErrno(errno);
            if (n <= 0) break;
            hash =
                AddToChecksum(hash, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            *size += static_cast<std::uint64_t>(n);
        }
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    *checksum = ChecksumText(hash);
    return result;
}
std::string CutForMessage(std::string_view text) {
    constexpr std::size_t kShown = 200;
    return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
}

// --- desktop entries -------------------------------------------------------

// Whether one of `folders` has an entry `name`.
bool AnyHas(const std::vector<std::string>& folders, const std::string& name) {
    struct stat info {};
    for (const std::string& folder : folders) {
        if (::lstat(JoinPath(folder, name).c_str(), &info) == 0) return true;
    }
    return false;
}

// With `shadowed` folders, only the entries that stand in for one of theirs
// of the same name count.
void ReadDesktopFolder(const std::string& path, bool qualify,
                       const std::vector<std::string>& shadowed, PlaceReading* reading) {
    Folder folder;
    if (!ListFolder(path, &folder, reading)) return;
    std::string content;
    for (const Folder::Entry& file : folder.entries) {
        const std::string& name = file.name;
        // ".desktop" alone is an entry too: launchers go by the ending.
        if (!name.ends_with(".desktop")) continue;
        if (!shadowed.empty() && !AnyHas(shadowed, name)) continue;
        // A pipe or device is no entry a launcher reads.
        if (file.type != DT_REG && file.type != DT_LNK) continue;
        const std::string filePath = JoinPath(path, name);
        PlaceEntry entry;
        entry.name = qualify ? filePath : name;
        std::string prefix;
        const bool link = file.type == DT_LNK;
        if (link) {
            std::string target;
            if (!ReadLinkAt(folder.fd, name, &target)) continue;  // gone meanwhile
            prefix = "(link to " + target + ") ";
            entry.undo = MakeUndo('K', filePath, target);
        }
        FileIdentity identity;
        const long read = ReadAt(folder.fd, name, link, &content, &identity);
        if (read == kErrorFileNotFound && !link) continue;  // gone meanwhile
        if (read != kErrorSuccess) {
            // Still an entry, so that a new one is asked about.
            const std::string why = read == kErrorMoreData ? "file too large"
                                    : errno == EINVAL      ? "not a regular file"
                                                           : Reason(errno);
            entry.value = prefix + "(cannot be read: " + why + ")";
            reading->problems.push_back(filePath + ": " + why);
        } else {
            entry.value = prefix + DesktopEntryKeys(content);
            if (!link) {
                entry.undo = content.size() <= kMaxKeptEntrySize
                                 ? MakeUndo('D', filePath, content, nullptr, &identity)
                                 : MakeUndo('d', filePath, Checksum(content), nullptr, &identity);
            }
        }
        reading->entries.push_back(std::move(entry));
    }
}

// --- line files ------------------------------------------------------------

bool IsActiveLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] != '#';
}

// The lines of a unit that decide what runs and with what: every Exec*
// line and the environment (LD_PRELOAD=, a PATH of its own, say).
bool IsExecLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    line.remove_prefix(first);
    if (line.starts_with("Exec")) return true;
    const std::string_view key = line.substr(0, line.find_first_of("= \t"));
    return key == "Environment" || key == "EnvironmentFile";
}

// The entries of a text file's active lines (see ReadLineFile). Lines read
// through a link to a file outside the place ('T') cannot be undone line by
// line; the others name their occurrence for the undo ('N').
void AddLineEntries(std::string_view content, const std::string& path, bool execOnly,
                    bool throughLink, PlaceReading* reading,
                    const FileIdentity* identity = nullptr) {
    std::unordered_map<std::string_view, int> seen;
    for (const FileLine& line : SplitLines(content)) {
        if (!IsActiveLine(line.text) || (execOnly && !IsExecLine(line.text))) continue;
        const int occurrence = ++seen[line.text];
        std::string text(line.text);
        std::string name = path + ": " + text;
        if (occurrence > 1) name += " (" + std::to_string(occurrence) + ")";
        std::string undo = throughLink ? MakeUndo('T', path, text)
                                       : MakeUndo('N', path, std::to_string(occurrence), &text, identity);
        reading->entries.push_back({std::move(name), std::move(text), std::move(undo)});
    }
}

// A unit linked into a unit folder is also what its target says: an edit of
// the target changes what the link starts. A link to no regular file (a mask
// link to /dev/null) has no lines.
void ReadLinkedUnit(int folder, const std::string& name, const std::string& path,
                    PlaceReading* reading) {
    std::string content;
    if (ReadAt(folder, name, true, &content) != kErrorSuccess) return;
    if (content.size() > kMaxLineFileSize || content.find('\0') != std::string::npos) return;
    AddLineEntries(content, path, true, true, reading);
}

// Every active line of the file `name` of `folder` (AT_FDCWD for a path),
// with `execOnly` the Exec* lines of a unit, as an entry "<path>: <line>";
// a line that repeats counts its occurrences. Links are read through.
void ReadLineFile(int folder, const std::string& name, const std::string& path, bool execOnly,
                  PlaceReading* reading) {
    std::string content;
    FileIdentity identity;
    struct stat info {};
    // A big file is summed as it is read, never held whole.
    const bool big = ::fstatat(folder, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode) &&
                     static_cast<std::uint64_t>(info.st_size) > kMaxLineFileSize;
    const long read = big ? kErrorMoreData : ReadAt(folder, name, true, &content, &identity);
    if (read == kErrorFileNotFound) return;
    if (read == kErrorMoreData || (read == kErrorSuccess && content.size() > kMaxLineFileSize)) {
        std::uint64_t bytes = content.size();
        std::string checksum;
        if (read == kErrorSuccess) {
            checksum = Checksum(content);
        } else if (const long summed = ChecksumAt(folder, name, &checksum, &bytes);
                   summed != kErrorSuccess) {
            if (summed != kErrorFileNotFound)
                reading->problems.push_back(path + ": " + Reason(errno));
            return;
        }
        const std::string size = std::to_string(bytes) + " bytes";
        reading->entries.push_back({path, "(" + size + ", checksum " + checksum + ")", {}});
        reading->problems.push_back(path + ": too large to be read line by line (" + size +
                                    "); it is watched as a whole");
        return;
    }
    if (read != kErrorSuccess) {
        reading->problems.push_back(
            path + ": " + (errno == EINVAL ? std::string("not a regular file") : Reason(errno)));
        return;
    }
    if (content.find('\0') != std::string::npos) {
        // A program (a generator, say) has no lines: it is one entry, and a
        // new one can be removed whole while it still reads the same.
        const std::string checksum = Checksum(content);
        reading->entries.push_back(
            {path,
             "(program, " + std::to_string(content.size()) + " bytes, checksum " + checksum + ")",
             MakeUndo('d', path, checksum, nullptr, &identity)});
        return;
    }
    AddLineEntries(content, path, execOnly, false, reading, &identity);
}

// The regular files of an open folder and the links to them.
bool IsFileLike(const Folder& folder, const Folder::Entry& entry) {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK) return false;
    struct stat info {};
    // Follows the link, so a dangling one and one to a folder are left out. A link to a pipe
    // passes here and is reported by ReadLineFile(), where ReadAt() refuses it.
    return ::fstatat(folder.fd, entry.name.c_str(), &info, 0) == 0 && !S_ISDIR(info.st_mode);
}

// A place "<folder>/*<suffix>" stands for every file of the folder whose
// name ends with the suffix.
std::string& SourcingHome() {
    static std::string home;
    return home;
}

// Files that are places of an item themselves, read (and undone) there.
std::vector<std::string>& WatchedStartFiles() {
    static std::vector<std::string> files;
    return files;
}

// The file a start-file line `. FILE` or `source FILE` reads, when it lies in
// the home folder ("~/", "$HOME/", "${HOME}/" or the home's own path);
// empty otherwise.
std::string SourcedFile(std::string_view line, const std::string& home) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || home.empty()) return {};
    line.remove_prefix(first);
    if (line.starts_with(". ")) {
        line.remove_prefix(2);
    } else if (line.starts_with("source ")) {
        line.remove_prefix(7);
    } else {
        return {};
    }
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    std::string word(line.substr(0, line.find_first_of(" \t;&|")));
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
        word.back() == word.front())
        word = word.substr(1, word.size() - 2);
    for (const char* prefix : {"~/", "$HOME/", "${HOME}/"}) {
        if (word.starts_with(prefix)) word = home + "/" + word.substr(std::strlen(prefix));
    }
    if (!word.starts_with(home + "/") || word.find("/..") != std::string::npos ||
        word.find_first_of("$`*?") != std::string::npos)
        return {};
    return word;
}

// A start file's own lines, and those of the files in the home folder it
// sources: bash reads them as its own. A file reached from the home without
// a link on the way gives lines No can take out there ('H'); one behind a
// link is read through it, and its lines cannot be undone ('S').
void ReadStartFile(const std::string& place, PlaceReading* reading) {
    const std::size_t first = reading->entries.size();
    ReadLineFile(AT_FDCWD, place, place, false, reading);
    const std::size_t last = reading->entries.size();
    std::vector<std::string> sourced;
    for (std::size_t i = first; i < last; ++i) {
        std::string file = SourcedFile(reading->entries[i].value, SourcingHome());
        const auto& watched = WatchedStartFiles();
        if (file.empty() || file == place ||
            std::find(sourced.begin(), sourced.end(), file) != sourced.end() ||
            std::find(watched.begin(), watched.end(), file) != watched.end())
            continue;
        sourced.push_back(std::move(file));
    }
    if (sourced.empty()) return;
    const std::string& home = SourcingHome();
    const int homeFolder = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string content;
    for (const std::string& file : sourced) {
        FileIdentity identity;
        const bool beneath =
            homeFolder >= 0 && ReadAt(homeFolder, file.substr(home.size() + 1), false, &content,
                                      &identity) == kErrorSuccess;
        if (!beneath && ReadAt(AT_FDCWD, file, true, &content) != kErrorSuccess) continue;
        if (content.size() > kMaxLineFileSize || content.find('\0') != std::string::npos) continue;
        const std::size_t before = reading->entries.size();
        AddLineEntries(content, file, false, !beneath, reading, beneath ? &identity : nullptr);
        for (std::size_t i = before; i < reading->entries.size(); ++i)
            reading->entries[i].undo[0] = beneath ? 'H' : 'S';
    }
    if (homeFolder >= 0) ::close(homeFolder);
}

void ReadLinePlace(const std::string& place, PlaceReading* reading) {
    const auto slash = place.rfind('/');
    if (slash == std::string::npos || slash + 1 >= place.size() || place[slash + 1] != '*') {
        ReadStartFile(place, reading);
        return;
    }
    const std::string path = place.substr(0, slash);
    const std::string suffix = place.substr(slash + 2);
    Folder folder;
    if (!ListFolder(path, &folder, reading)) return;
    for (const Folder::Entry& entry : folder.entries) {
        if (!entry.name.ends_with(suffix) || entry.name.size() == suffix.size()) continue;
        if (entry.type != DT_REG && !IsFileLike(folder, entry)) {
            // A pipe or device would be run or read as a script: worth telling.
            if (entry.type != DT_DIR && entry.type != DT_LNK)
                reading->problems.push_back(JoinPath(path, entry.name) + ": not a regular file");
            continue;
        }
        ReadLineFile(folder.fd, entry.name, JoinPath(path, entry.name), false, reading);
    }
}

// --- systemd unit folders --------------------------------------------------

void ReadLinks(int parent, const std::string& name, const std::string& path,
               PlaceReading* reading) {
    Folder folder;
    if (!ListFolder(path, &folder, reading, parent, name)) return;
    std::string target;
    for (const Folder::Entry& entry : folder.entries) {
        if (entry.type != DT_LNK || !ReadLinkAt(folder.fd, entry.name, &target)) continue;
        const std::string link = JoinPath(path, entry.name);
        reading->entries.push_back({link, target, MakeUndo('K', link, target)});
        ReadLinkedUnit(folder.fd, entry.name, link, reading);
    }
}

void ReadUnitFolder(const std::string& path, PlaceReading* reading) {
    Folder folder;
    if (!ListFolder(path, &folder, reading)) return;
    std::string target;
    for (const Folder::Entry& entry : folder.entries) {
        const std::string& name = entry.name;
        const std::string file = JoinPath(path, name);
        if (entry.type == DT_LNK) {
            if (ReadLinkAt(folder.fd, name, &target)) {
                reading->entries.push_back({file, target, MakeUndo('K', file, target)});
                ReadLinkedUnit(folder.fd, name, file, reading);
            }
        } else if (entry.type == DT_REG) {
            ReadLineFile(folder.fd, name, file, true, reading);
        } else if (entry.type == DT_DIR) {
            if (name.ends_with(".wants") || name.ends_with(".requires") ||
                name.ends_with(".upholds")) {
                ReadLinks(folder.fd, name, file, reading);
            } else if (name.ends_with(".d")) {
                Folder dropIns;
                if (!ListFolder(file, &dropIns, reading, folder.fd, name)) continue;
                for (const Folder::Entry& dropIn : dropIns.entries) {
                    if (dropIn.name.ends_with(".conf") && IsFileLike(dropIns, dropIn))
                        ReadLineFile(dropIns.fd, dropIn.name, JoinPath(file, dropIn.name), true,
                                     reading);
                }
            }
        }
    }
}

// --- Wine registry files ---------------------------------------------------

void ReadWineRegistry(const std::string& path, std::string_view keyList, PlaceReading* reading) {
    std::string content;
    unsigned mode = 0;
    const long read = ReadRegularFile(path, true, &content, &mode);
    if (read == kErrorFileNotFound) return;
    if (read != kErrorSuccess) {
        reading->problems.push_back(path + ": " +
                                    (read == kErrorMoreData ? "file too large" : Reason(errno)));
        return;
    }
    // Split once and searched anew for each key of the list, so entries follow the order of the
    // keys and not that of the file.
    const auto lines = SplitLines(content);
    for (auto end = keyList.find(';'); end != std::string_view::npos; end = keyList.find(';')) {
        const std::string key(keyList.substr(0, end));
        keyList.remove_prefix(end + 1);
        const std::string header = WineHeaderKey(key);
        // Only the last part of the key goes into the entry name: the value "x" under the key
        // A\Run is named Run\x.
        const auto leafAt = key.rfind('\\');
        const std::string leaf = leafAt == std::string::npos ? key : key.substr(leafAt + 1);
        const auto [first, last] = WineSection(lines, header);
        for (std::size_t i = first; i < last; ++i) {
            std::string name;
            std::string data;
            // Passes over lines that are no values, such as the #time= line that Wine writes under
            // a header.
            if (!ParseWineValueLine(lines[i].text, &name, &data)) continue;
            // The line is kept as it stands, escapes included, because an undo compares and writes
            // the file's own text and not the parsed data.
            const std::string line(lines[i].text);
            reading->entries.push_back(
                {leaf + "\\" + name, data, MakeUndo('W', path, header, &line)});
        }
    }
}

}  // namespace

bool IsPlaceKind(std::string_view kind) {
    return kind == kKindDesktopFolder || kind == kKindLineFiles || kind == kKindUnitFolder ||
           kind == kKindWineRegistry;
}

void ReadPlaces(const CWatchEntry& item, PlaceReading* reading) {
    reading->entries.clear();
    reading->problems.clear();
    // '=': a folder of desktop entries that is not read, only shadowed.
    std::vector<std::string> shadowed;
    std::size_t read = 0;
    for (const std::string& place : item.places) {
        if (place.starts_with('=')) shadowed.push_back(place.substr(1));
        read += place.starts_with('=') ? 0 : 1;
    }
    for (std::string place : item.places) {
        if (place.starts_with('=')) continue;
        // '?': a place closed to this user is not worth a message.
        const bool quiet = place.starts_with('?');
        if (quiet) place.erase(0, 1);
        const std::size_t problemsBefore = reading->problems.size();
        // Root reads a place another user controls with that user's rights.
        const OwnerRights rights(PlaceRoot(place));
        if (!rights.Safe()) {
            reading->problems.push_back(place + ": " + UndoErrorReason(kErrorPlaceNotSafe));
            continue;
        }
        if (item.kind == kKindDesktopFolder) {
            ReadDesktopFolder(place, read > 1, shadowed, reading);
        } else if (item.kind == kKindLineFiles) {
            ReadLinePlace(place, reading);
        } else if (item.kind == kKindUnitFolder) {
            ReadUnitFolder(place, reading);
        } else if (item.kind == kKindWineRegistry) {
            ReadWineRegistry(place, item.detail, reading);
        }
        if (quiet) {
            const std::string denied = Reason(EACCES);
            auto& problems = reading->problems;
            for (std::size_t i = problems.size(); i-- > problemsBefore;) {
                if (problems[i].ends_with(denied)) problems.erase(problems.begin() + i);
            }
        }
    }
    for (std::string& problem : reading->problems) problem = CutForMessage(problem);
}

const std::string& SourcedFilesHome() { return SourcingHome(); }

void SetSourcing(std::string home, std::vector<std::string> watchedFiles) {
    SourcingHome() = std::move(home);
    WatchedStartFiles() = std::move(watchedFiles);
}

}  // namespace vellox
