// The undo side of the start-up places: what No does to an entry read from
// one, and only inside the place it was read from.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/KeyStore.h"
#include "regmon/EntryFiles.h"
#include "regmon/PlaceUndoText.h"
#include "regmon/SectionFile.h"
#include "regmon/StartupPlaces.h"
#include "regmon/WineRegistryText.h"

namespace vellox {

namespace {

// Whether `path` lies below `root`: the entry is then `root` and the names
// below it.
bool Below(const std::string& root, const std::string& path, EntryPath* entry) {
    if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/')
        return false;
    *entry = {root, path.substr(root.size() + 1)};
    return true;
}

// Where the entry `undo` names lies in one of the item's places: the
// place's folder and the names below it, so that an undo never acts
// anywhere else whatever the stored state says. False when it lies in none.
// A line of a file a start file sources lies in the home instead.
bool PlaceOf(const CWatchEntry& item, const Undo& undo, EntryPath* entry) {
    const std::string& path = undo.path;
    if (path.find("/../") != std::string::npos || path.ends_with("/..") ||
        path.find("/./") != std::string::npos)
        return false;
    if (undo.tag == 'H') {
        const std::string& home = SourcedFilesHome();
        return item.kind == kKindLineFiles && !home.empty() && Below(home, path, entry);
    }
    for (const std::string& listed : item.places) {
        const std::string place = PlaceRoot(listed);
        if (path == place) {
            *entry = SplitEntryPath(path);  // a file watched by itself
            return true;
        }
        if (Below(place, path, entry)) return true;
    }
    return false;
}

// Whether the file or link `name` of the open folder still is what `undo`
// recorded.
long StillAsRead(const Undo& undo, int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return CodeOfErrno(errno);
    if (undo.tag == 'K') {
        std::string target;
        if (!S_ISLNK(info.st_mode) || !ReadLinkAt(folder, name, &target) || target != undo.second)
            return kErrorLineNotAsExpected;
        return kErrorSuccess;
    }
    if (!S_ISREG(info.st_mode)) return kErrorNotTheFileRead;
    if (undo.identified && !(IdentityOf(info) == undo.identity)) return kErrorNotTheFileRead;
    std::string content;
    if (const long read = ReadEntryAt(folder, name, &content, &info); read != kErrorSuccess)
        return read;
    const bool same = undo.tag == 'D' ? content == undo.second : Checksum(content) == undo.second;
    return same ? kErrorSuccess : kErrorLineNotAsExpected;
}

EntryCheck StillAsReadCheck(const Undo& undo) {
    return [&undo](int folder, const std::string& name) { return StillAsRead(undo, folder, name); };
}

// Rewrites the file of a line entry: its k-th line `line` (N) or the value
// line `line` in the section `key` (W) is removed or replaced.
long RewriteLine(const EntryPath& entry, const Undo& undo, const std::string* replacement) {
    const auto edit = [&](const std::string& content, std::string* updated) -> long {
        const auto lines = SplitLines(content);
        const FileLine* target = nullptr;
        if (undo.tag == 'N' || undo.tag == 'H') {
            int wanted = 0;
            for (const char c : undo.second)
                wanted = c >= '0' && c <= '9' ? wanted * 10 + (c - '0') : -1;
            int seen = 0;
            for (const FileLine& line : lines) {
                if (line.text == undo.third && ++seen == wanted) {
                    target = &line;
                    break;
                }
            }
        } else {
            const auto [first, last] = WineSection(lines, undo.second);
            for (std::size_t i = first; i < last && target == nullptr; ++i) {
                if (lines[i].text == undo.third) target = &lines[i];
            }
        }
        if (target == nullptr) return kErrorLineNotAsExpected;
        *updated = WithLineReplaced(content, *target, replacement);
        return kErrorSuccess;
    };
    return RewriteEntry(entry, undo.identified ? &undo.identity : nullptr, edit);
}

}  // namespace

long UndoNewPlaceEntry(const CWatchEntry& item, const std::string& undoText) {
    const auto undo = ParseUndo(undoText);
    EntryPath entry;
    if (!undo || !PlaceOf(item, *undo, &entry)) return kErrorInvalidParameter;
    switch (undo->tag) {
        case 'D':
        case 'd':
        case 'K':
            return RemoveEntry(entry, StillAsReadCheck(*undo));
        case 'N':
        case 'H':
        case 'W':
            return RewriteLine(entry, *undo, nullptr);
        default:
            return kErrorInvalidParameter;
    }
}

long RestorePlaceEntry(const CWatchEntry& item, const std::string& currentText,
                       const std::string& oldText) {
    const auto current = ParseUndo(currentText);
    const auto old = ParseUndo(oldText);
    if (!current || !old) return current ? kErrorMoreData : kErrorInvalidParameter;
    EntryPath entry;
    if (current->path != old->path || !PlaceOf(item, *current, &entry))
        return kErrorInvalidParameter;
    if (current->tag == 'W' && old->tag == 'W') return RewriteLine(entry, *current, &old->third);
    const auto isFile = [](char tag) { return tag == 'D' || tag == 'd' || tag == 'K'; };
    if (!isFile(current->tag) || !isFile(old->tag)) return kErrorInvalidParameter;
    if (old->tag == 'd') return kErrorMoreData;
    if (old->tag == 'K') return ReplaceWithLink(entry, old->second, StillAsReadCheck(*current));
    return ReplaceEntry(entry, old->second, 0644, StillAsReadCheck(*current));
}

bool PlaceEntryCanChange(const CWatchEntry& item, const std::string& undoText) {
    const auto undo = ParseUndo(undoText);
    EntryPath entry;
    if (!undo || !PlaceOf(item, *undo, &entry)) return false;
    return EntryCanChange(entry, undo->tag == 'N' || undo->tag == 'H' || undo->tag == 'W');
}

std::string UndoErrorReason(long code) {
    switch (code) {
        case kErrorAccessDenied:
            return "access denied (the place belongs to another user, is read-only or is a "
                   "symbolic link)";
        case kErrorFileNotFound:
            return "it is no longer there";
        case kErrorMoreData:
            return "no copy of the accepted state was kept";
        case kErrorInvalidParameter:
            return "this change cannot be undone";
        case kErrorNotTheFileRead:
            return "the file was replaced or changed after it was read (nothing was changed)";
        case kErrorPlaceNotSafe:
            return "other users may change the folders on the way to it, so root's rights are "
                   "not used there";
        default:
            return "error " + std::to_string(code);
    }
}

long PutBackPlaceEntry(const CWatchEntry& item, const std::string& oldUndo) {
    const auto old = ParseUndo(oldUndo);
    if (!old || (old->tag != 'D' && old->tag != 'K')) return kErrorInvalidParameter;
    EntryPath entry;
    if (!PlaceOf(item, *old, &entry)) return kErrorInvalidParameter;
    // Only while nothing stands in its place: whatever came since is asked
    // about on its own.
    const EntryCheck nothingThere = [](int folder, const std::string& name) -> long {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return kErrorLineNotAsExpected;
        return errno == ENOENT ? kErrorSuccess : CodeOfErrno(errno);
    };
    if (old->tag == 'K') return ReplaceWithLink(entry, old->second, nothingThere);
    return ReplaceEntry(entry, old->second, 0644, nothingThere);
}

}  // namespace vellox
