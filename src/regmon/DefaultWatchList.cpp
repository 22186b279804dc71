#include "regmon/DefaultWatchList.h"

#include <array>
#include <string>

#include "regmon/WatchList.h"

namespace vellox {

namespace {

// HKEY_CURRENT_USER\Software is the user's configuration folder
// ($XDG_CONFIG_HOME), so these follow it wherever it is. An autostart entry
// may also be a symbolic link to a .desktop file elsewhere; links are the
// values of a folder, so each autostart folder is watched for its links too.
constexpr std::array<DefaultWatchValue, 9> kDefaultList{{
    {"User autostart;REG_KEY", "HKEY_CURRENT_USER\\Software\\autostart;Exec"},
    {"User autostart links;REG_VAL", "HKEY_CURRENT_USER\\Software\\autostart"},
    {"System autostart;REG_KEY", "HKEY_LOCAL_MACHINE\\etc\\xdg\\autostart;Exec"},
    {"System autostart links;REG_VAL", "HKEY_LOCAL_MACHINE\\etc\\xdg\\autostart"},
    {"User services;REG_VAL", "HKEY_CURRENT_USER\\Software\\systemd\\user\\default.target.wants"},
    {"System user services;REG_VAL",
     "HKEY_LOCAL_MACHINE\\etc\\systemd\\user\\default.target.wants"},
    {"System services;REG_VAL",
     "HKEY_LOCAL_MACHINE\\etc\\systemd\\system\\multi-user.target.wants"},
    {"System desktop services;REG_VAL",
     "HKEY_LOCAL_MACHINE\\etc\\systemd\\system\\graphical.target.wants"},
    {"Wine win.ini;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;"},
}};

// The user's folders of the list, below HKEY_CURRENT_USER.
constexpr std::array<const char*, 2> kUserFolders{{
    "Software\\autostart",
    "Software\\systemd\\user\\default.target.wants",
}};

// Creating a key makes its parents folders but the key itself a file, so a
// folder is made as the parent of a short-lived key. Only a folder that does
// not exist is made, so the short-lived key cannot be one of the user's.
long CreateMissingFolder(KeyStore& store, const std::string& folder) {
    KeyHandle key = 0;
    long result = store.OpenKey(kHkeyCurrentUser, folder, KeyAccess::Query, &key);
    if (result == kErrorSuccess) {
        store.CloseKey(key);
        return kErrorSuccess;
    }
    if (result != kErrorFileNotFound) return result;
    static constexpr char kScratch[] = ".vellox-new-folder";
    result = store.CreateKey(kHkeyCurrentUser, folder + "\\" + kScratch, &key);
    if (result != kErrorSuccess) return result;
    store.CloseKey(key);
    result = store.OpenKey(kHkeyCurrentUser, folder, KeyAccess::Full, &key);
    if (result != kErrorSuccess) return result;
    result = store.DeleteSubkey(key, kScratch);
    store.CloseKey(key);
    return result;
}

}  // namespace

std::span<const DefaultWatchValue> DefaultWatchValues() { return kDefaultList; }

long WriteDefaultWatchList(KeyStore& store) {
    KeyHandle section = 0;
    long result = store.CreateKey(kHkeyCurrentUser, WatchListKeyPath(), &section);
    if (result != kErrorSuccess) return result;
    for (const auto& value : kDefaultList) {
        result = store.SetStringValue(section, value.name, value.data);
        if (result != kErrorSuccess) break;
    }
    store.CloseKey(section);
    if (result != kErrorSuccess) return result;
    for (const char* folder : kUserFolders) {
        if (const long made = CreateMissingFolder(store, folder); made != kErrorSuccess)
            result = made;
    }
    return result;
}

}  // namespace vellox
