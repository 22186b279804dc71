#include "regmon/WatchList.h"

#include <array>
#include <utility>

#include "platform/ProfileNames.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

namespace {

constexpr std::array<std::pair<std::string_view, KeyHandle>, 6> kRootNames{{
    {"HKEY_CLASSES_ROOT", kHkeyClassesRoot},
    {"HKEY_CURRENT_USER", kHkeyCurrentUser},
    {"HKEY_LOCAL_MACHINE", kHkeyLocalMachine},
    {"HKEY_USERS", kHkeyUsers},
    {"HKEY_CURRENT_CONFIG", kHkeyCurrentConfig},
    {"HKEY_DYN_DATA", kHkeyDynData},
}};

// Splits `text` at the first `separator`. Without one, the part before is
// empty and the part after takes the whole text.
std::pair<std::string_view, std::string_view> SplitFirst(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return {std::string_view{}, text};
    return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

KeyHandle RootKeyByName(std::string_view name) {
    for (const auto& [rootName, root] : kRootNames) {
        if (rootName == name) return root;
    }
    return kNoRoot;
}

std::string_view RootNameOfKey(KeyHandle root) {
    for (const auto& [rootName, key] : kRootNames) {
        if (key == root) return rootName;
    }
    return {};
}

std::string WatchListKeyPath() {
    return std::string(profile::kRootPath) + "\\" + profile::kRegistryMonitor;
}

CWatchEntry ParseWatchValue(std::string_view valueName, std::string_view valueData,
                            std::string_view windowsDirectory) {
    CWatchEntry entry;
    const auto [itemName, kind] = SplitFirst(valueName, ';');
    entry.name = itemName;
    entry.kind = kind;

    if (IsPlaceKind(kind)) {
        // Places separated by ';'; a Wine item's first field is its file and
        // the rest are the keys read in it, each ended by ';'.
        std::string_view rest = valueData;
        while (!rest.empty()) {
            const auto [field, after] = SplitFirst(rest, ';');
            const bool last = rest.find(';') == std::string_view::npos;
            const std::string_view text = last ? rest : field;
            rest = last ? std::string_view{} : after;
            if (text.empty()) continue;
            if (kind == kKindWineRegistry && !entry.places.empty()) {
                entry.detail += std::string(text) + ";";
            } else {
                entry.places.emplace_back(text);
            }
        }
        return entry;
    }

    const bool registryItem = kind == kKindRegVal || kind == kKindRegKey;
    const bool fileItem = kind == kKindFileTx;
    auto [head, rest] = SplitFirst(valueData, '\\');
    std::string_view directory;
    if (registryItem) entry.root = RootKeyByName(head);
    if (fileItem) directory = head == kWindowsDirectoryName ? windowsDirectory : head;

    if (kind == kKindRegKey || fileItem) {
        const auto [before, after] = SplitFirst(rest, ';');
        rest = before;
        entry.detail = after;
    }
    if (registryItem) entry.path = rest;
    if (fileItem) {
        // Without a second backslash the file name is empty and the whole
        // rest is the section line.
        const auto [fileName, section] = SplitFirst(rest, '\\');
        entry.file = std::string(directory) + "\\" + std::string(fileName);
        entry.path = section;
    }
    return entry;
}

std::string ResolvePlace(const KeyStore& store, std::string_view place,
                         std::string_view windowsDirectory) {
    if (place.starts_with('?')) {
        const std::string path = ResolvePlace(store, place.substr(1), windowsDirectory);
        return path.empty() ? path : "?" + path;
    }
    const auto [head, rest] = SplitFirst(place, '\\');
    if (head == kWinePrefixName) {
        // drive_c/windows lies two folders below the prefix.
        std::string prefix(windowsDirectory);
        for (int up = 0; up < 2; ++up) {
            const auto slash = prefix.rfind('/');
            if (slash == std::string::npos || slash == 0) return {};
            prefix.resize(slash);
        }
        if (rest.empty()) return {};
        std::string path = prefix + "/";
        for (const char c : rest) path += c == '\\' ? '/' : c;
        return path;
    }
    const KeyHandle root = RootKeyByName(head);
    if (root == kNoRoot) return {};
    return store.DiskPath(root, std::string(rest));
}

std::string FileItemPath(const CWatchEntry& entry) {
    // The file name never holds a backslash, so the last one is the separator
    // (the Windows directory of this system may hold one of its own).
    const auto at = entry.file.rfind('\\');
    if (at == std::string::npos || at == 0 || at + 1 == entry.file.size()) return {};
    std::string path = entry.file;
    path[at] = '/';
    return path;
}

}  // namespace vellox
