#pragma once
// The file work of an undo, done inside one watched place: every file is
// reached from the opened folder of the place without following a link or
// leaving it, with the rights of the user who controls the place, and only
// while it is still the very file the question was about. A rewrite keeps
// the file's owner and never hands on setuid, setgid, sticky or group and
// other write.
#include <functional>
#include <string>

#include "platform/BeneathPath.h"

namespace vellox {

// The file changed, was replaced or was swapped for a link or folder since
// it was read; nothing was done.
inline constexpr long kErrorNotTheFileRead = -2;
// Nobody but root is in sole control of the place's folders, and root's
// rights are not used where others may swap what is there.
inline constexpr long kErrorPlaceNotSafe = -3;

// An entry of a place: the place's folder and the entry's names below it.
struct EntryPath {
    std::string folder;
    std::string relative;
};

// `path` split at its last '/' (a file watched by itself).
EntryPath SplitEntryPath(const std::string& path);

// Checks the entry as it stands; the folder holding it is open as `folder`
// and `name` is its name there. A key-store result code, or one of the codes
// above.
using EntryCheck = std::function<long(int folder, const std::string& name)>;

// Removes the entry (file or link) once `check` allows it.
long RemoveEntry(const EntryPath& entry, const EntryCheck& check);

// Rewrites the regular file: `edit` turns its content into the new one (or
// gives a result other than 0 to stop). With `read` the file must still be
// the one read then (same device, inode, size and change time).
long RewriteEntry(
    const EntryPath& entry, const FileIdentity* read,
    const std::function<long(const std::string& content, std::string* updated)>& edit);

// Puts `content` in place of what `check` allows to replace: the new file
// keeps the owner of a regular file it replaces, and its mode made safe;
// otherwise it is made with `mode`.
long ReplaceEntry(const EntryPath& entry, const std::string& content, unsigned mode,
                  const EntryCheck& check);

// Puts a link to `target` in place of what `check` allows to replace.
long ReplaceWithLink(const EntryPath& entry, const std::string& target, const EntryCheck& check);

// Whether an undo could change the entry now, as far as can be told without
// trying: the folder holding it takes new names (with the rights the undo
// would have), and the entry is no immutable or append-only file; with
// `fileItself`, it is also a regular file (a line is rewritten in it). An
// empty `relative` asks about the folder alone.
bool EntryCanChange(const EntryPath& entry, bool fileItself);

// Reads the regular file `name` of an open folder without following a
// link; `info` receives what it is.
long ReadEntryAt(int folder, const std::string& name, std::string* content, struct stat* info);

// The target of the link `name` of an open folder; false when it is none.
bool ReadLinkAt(int folder, const std::string& name, std::string* target);

}  // namespace vellox
