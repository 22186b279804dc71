#pragma once
// The watch list: one value per watched item in the "Registry monitor"
// section of the profile, and how one such value is taken apart.
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyStore.h"

namespace vellox {

inline constexpr char kKindRegVal[] = "REG_VAL";
inline constexpr char kKindRegKey[] = "REG_KEY";
inline constexpr char kKindFileTx[] = "FILE_TX";
// The directory name that stands for the Windows directory in a file item.
inline constexpr char kWindowsDirectoryName[] = "WINDIR";

// No root: file items, unknown root names and the "not found" entry.
inline constexpr KeyHandle kNoRoot = 0;

// One watched item as parsed from the watch list.
struct CWatchEntry {
    std::string name;    // the item name: identifies the item in every lookup
    std::string path;    // registry items: key path below the root; file items: the section line
    std::string detail;  // REG_KEY: value read in each subkey; FILE_TX: prefixes, each with ';'
    std::string file;    // FILE_TX: directory, backslash, file name
    std::string kind;    // as written in the value name
    KeyHandle root = kNoRoot;
    // The kinds of StartupPlaces.h: the places as written in the list, each
    // "ROOT\path" or "WINEPREFIX\path"; the monitor turns them into
    // file-system paths when it loads the list.
    std::vector<std::string> places;
};

// The root key of a root name (compared exactly), or kNoRoot.
KeyHandle RootKeyByName(std::string_view name);
// The root name of a root key, empty for any other handle.
std::string_view RootNameOfKey(KeyHandle root);

// The watch-list section below HKEY_CURRENT_USER.
std::string WatchListKeyPath();

// Takes one watch-list value apart: name "item;KIND", data as the kind wants.
// `windowsDirectory` replaces the directory "WINDIR" of a file item. Whether
// the key of a registry item exists is the caller's concern.
CWatchEntry ParseWatchValue(std::string_view valueName, std::string_view valueData,
                            std::string_view windowsDirectory);

// A place of a StartupPlaces kind as a file-system path: the root named
// before the first backslash resolved by `store`, or the Wine prefix (the
// folder two levels above `windowsDirectory`). Empty when it names neither.
// A leading '?' (a place that may be closed to this user) is kept.
std::string ResolvePlace(const KeyStore& store, std::string_view place,
                         std::string_view windowsDirectory);

// The file-system path of a file item's `file` (its one backslash becomes a
// '/'); empty when the item has no directory, so that it is never opened.
std::string FileItemPath(const CWatchEntry& entry);

}  // namespace vellox
