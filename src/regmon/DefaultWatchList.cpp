#include "regmon/DefaultWatchList.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/ProfileNames.h"
#include "regmon/WatchList.h"

namespace vellox {

namespace {

constexpr char kRunKeys[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run;"
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce;"
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices;";

// HKEY_CURRENT_USER\Software is the user's configuration folder
// ($XDG_CONFIG_HOME), HKEY_CURRENT_USER the home folder, HKEY_LOCAL_MACHINE
// the root and HKEY_CURRENT_CONFIG /etc.
const std::vector<DefaultWatchValue>& FixedItemsBefore() {
    static const std::vector<DefaultWatchValue> items{
        {"User autostart;XDG_DIR", "HKEY_CURRENT_USER\\Software\\autostart"},
    };
    return items;
}

const std::vector<DefaultWatchValue>& FixedItemsAfter() {
    static const std::vector<DefaultWatchValue> items{
        {"User units;UNIT_DIR",
         "HKEY_CURRENT_USER\\Software\\systemd\\user;"
         "HKEY_CURRENT_USER\\.local\\share\\systemd\\user"},
        {"System user units;UNIT_DIR", "HKEY_LOCAL_MACHINE\\etc\\systemd\\user"},
        {"System units;UNIT_DIR", "HKEY_LOCAL_MACHINE\\etc\\systemd\\system"},
        // The administrator's own unit folders; the package-owned ones below
        // /usr/lib change with every upgrade and are left out.
        {"Local system units;UNIT_DIR", "HKEY_LOCAL_MACHINE\\usr\\local\\lib\\systemd\\system", 3},
        {"Local user units;UNIT_DIR", "HKEY_LOCAL_MACHINE\\usr\\local\\lib\\systemd\\user", 3},
        // Every file of a generator folder is run at boot or at login.
        {"Unit generators;FILE_LN",
         "HKEY_CURRENT_CONFIG\\systemd\\system-generators\\*;"
         "HKEY_CURRENT_CONFIG\\systemd\\user-generators\\*;"
         "HKEY_LOCAL_MACHINE\\usr\\local\\lib\\systemd\\system-generators\\*;"
         "HKEY_LOCAL_MACHINE\\usr\\local\\lib\\systemd\\user-generators\\*",
         3},
        {"Shell start files;FILE_LN",
         "HKEY_CURRENT_USER\\.bashrc;HKEY_CURRENT_USER\\.bash_profile;"
         "HKEY_CURRENT_USER\\.bash_login;HKEY_CURRENT_USER\\.profile;"
         "HKEY_CURRENT_USER\\.zshrc;HKEY_CURRENT_USER\\.zprofile;HKEY_CURRENT_USER\\.zshenv"},
        {"Shell login, logout and fish files;FILE_LN",
         "HKEY_CURRENT_USER\\.zlogin;HKEY_CURRENT_USER\\.bash_logout;"
         "HKEY_CURRENT_USER\\Software\\fish\\config.fish;"
         "HKEY_CURRENT_USER\\Software\\fish\\conf.d\\*.fish",
         3},
        {"System shell start files;FILE_LN",
         "HKEY_CURRENT_CONFIG\\profile;HKEY_CURRENT_CONFIG\\profile.d\\*.sh;"
         "HKEY_CURRENT_CONFIG\\bash.bashrc;HKEY_CURRENT_CONFIG\\zsh\\zshenv;"
         "HKEY_CURRENT_CONFIG\\zsh\\zprofile;HKEY_CURRENT_CONFIG\\zsh\\zshrc;"
         "HKEY_CURRENT_CONFIG\\zsh\\zlogin",
         3},
        {"X session files;FILE_LN",
         "HKEY_CURRENT_USER\\.xsessionrc;HKEY_CURRENT_USER\\.xprofile;"
         "HKEY_CURRENT_USER\\.xinitrc"},
        {"X session scripts;FILE_LN",
         "HKEY_CURRENT_USER\\.xsession;HKEY_CURRENT_CONFIG\\X11\\Xsession.d\\*;"
         "HKEY_CURRENT_CONFIG\\X11\\xinit\\xinitrc.d\\*",
         3},
        {"Session environment;FILE_LN", "HKEY_CURRENT_USER\\Software\\environment.d\\*.conf"},
        // A library named in ld.so.preload is loaded into every program;
        // the environment files can set LD_PRELOAD for every session.
        {"Dynamic linker preload;FILE_LN",
         "HKEY_CURRENT_CONFIG\\ld.so.preload;HKEY_CURRENT_CONFIG\\environment;"
         "HKEY_CURRENT_CONFIG\\environment.d\\*.conf",
         3},
        {"Desktop login scripts;FILE_LN",
         "HKEY_CURRENT_USER\\Software\\plasma-workspace\\env\\*;"
         "HKEY_CURRENT_USER\\Software\\autostart-scripts\\*"},
        {"SSH keys;FILE_LN",
         "HKEY_CURRENT_USER\\.ssh\\authorized_keys;HKEY_CURRENT_USER\\.ssh\\rc"},
        {"System cron tables;FILE_LN",
         "HKEY_CURRENT_CONFIG\\crontab;HKEY_CURRENT_CONFIG\\cron.d\\*"},
    };
    return items;
}

// After the user's crontab.
const std::vector<DefaultWatchValue>& FixedItemsLast() {
    static const std::vector<DefaultWatchValue> items{
        // Hardened systems close the run-parts folders to other users.
        {"Boot scripts;FILE_LN",
         "HKEY_CURRENT_CONFIG\\rc.local;?HKEY_CURRENT_CONFIG\\cron.hourly\\*;"
         "?HKEY_CURRENT_CONFIG\\cron.daily\\*;?HKEY_CURRENT_CONFIG\\cron.weekly\\*;"
         "?HKEY_CURRENT_CONFIG\\cron.monthly\\*",
         3},
        {"udev rules;FILE_LN", "HKEY_CURRENT_CONFIG\\udev\\rules.d\\*.rules", 3},
        // Started on demand by the session bus; like units, only their Exec
        // lines run anything.
        {"D-Bus session services;UNIT_DIR", "HKEY_CURRENT_USER\\.local\\share\\dbus-1\\services",
         3},
        // Further places a session or a boot starts programs from.
        {"User manager settings;FILE_LN",
         "HKEY_CURRENT_USER\\Software\\systemd\\user.conf;"
         "HKEY_CURRENT_USER\\Software\\systemd\\user.conf.d\\*.conf",
         4},
        {"User control units;UNIT_DIR", "HKEY_CURRENT_USER\\Software\\systemd\\user.control", 4},
        {"Shell logout, alias and fish function files;FILE_LN",
         "HKEY_CURRENT_USER\\.zlogout;HKEY_CURRENT_USER\\.bash_aliases;"
         "HKEY_CURRENT_USER\\Software\\fish\\functions\\*.fish",
         4},
        {"Window manager autostart;FILE_LN",
         "HKEY_CURRENT_USER\\Software\\openbox\\autostart;"
         "HKEY_CURRENT_USER\\Software\\openbox\\autostart.sh;"
         "HKEY_CURRENT_CONFIG\\xdg\\openbox\\autostart;"
         "HKEY_CURRENT_USER\\Software\\labwc\\autostart;"
         "HKEY_CURRENT_USER\\Software\\lxsession\\LXDE\\autostart;"
         "HKEY_CURRENT_CONFIG\\xdg\\lxsession\\LXDE\\autostart;"
         "HKEY_CURRENT_USER\\Software\\lxqt\\session.conf",
         4},
        // Their exec lines start programs with the session.
        {"Window manager configuration;FILE_LN",
         "HKEY_CURRENT_USER\\Software\\i3\\config;HKEY_CURRENT_USER\\.i3\\config;"
         "HKEY_CURRENT_USER\\Software\\sway\\config;"
         "HKEY_CURRENT_USER\\Software\\hypr\\hyprland.conf",
         4},
        // The user's own entries shadow the system's of the same name.
        {"User applications;XDG_DIR",
         "HKEY_CURRENT_USER\\.local\\share\\applications;"
         "=HKEY_LOCAL_MACHINE\\usr\\share\\applications;"
         "=HKEY_LOCAL_MACHINE\\usr\\local\\share\\applications",
         4},
        {"Anacron and at jobs;FILE_LN",
         "HKEY_CURRENT_CONFIG\\anacrontab;?HKEY_LOCAL_MACHINE\\var\\spool\\cron\\atjobs\\*", 4},
        {"Init scripts;FILE_LN", "HKEY_CURRENT_CONFIG\\init.d\\*", 4},
        {"Init script links;UNIT_DIR",
         "HKEY_CURRENT_CONFIG\\rcS.d;HKEY_CURRENT_CONFIG\\rc0.d;HKEY_CURRENT_CONFIG\\rc1.d;"
         "HKEY_CURRENT_CONFIG\\rc2.d;HKEY_CURRENT_CONFIG\\rc3.d;HKEY_CURRENT_CONFIG\\rc4.d;"
         "HKEY_CURRENT_CONFIG\\rc5.d;HKEY_CURRENT_CONFIG\\rc6.d",
         4},
        {"System manager settings;FILE_LN",
         "HKEY_CURRENT_CONFIG\\systemd\\system.conf;"
         "HKEY_CURRENT_CONFIG\\systemd\\system.conf.d\\*.conf;"
         "HKEY_CURRENT_CONFIG\\systemd\\user.conf;HKEY_CURRENT_CONFIG\\systemd\\user.conf.d\\*."
         "conf",
         4},
        {"System control units;UNIT_DIR", "HKEY_CURRENT_CONFIG\\systemd\\system.control", 4},
        {"Local shared user units;UNIT_DIR", "HKEY_LOCAL_MACHINE\\usr\\local\\share\\systemd\\user",
         4},
        {"Login messages;FILE_LN", "HKEY_CURRENT_CONFIG\\update-motd.d\\*", 4},
        {"Login environment and linker paths;FILE_LN",
         "HKEY_CURRENT_CONFIG\\security\\pam_env.conf;HKEY_CURRENT_CONFIG\\ld.so.conf;"
         "HKEY_CURRENT_CONFIG\\ld.so.conf.d\\*.conf",
         4},
        {"Kernel modules at boot;FILE_LN",
         "HKEY_CURRENT_CONFIG\\modules;HKEY_CURRENT_CONFIG\\modules-load.d\\*.conf", 4},
        {"Network dispatcher scripts;FILE_LN",
         "?HKEY_CURRENT_CONFIG\\NetworkManager\\dispatcher.d\\*;"
         "?HKEY_CURRENT_CONFIG\\NetworkManager\\dispatcher.d\\pre-up.d\\*;"
         "?HKEY_CURRENT_CONFIG\\NetworkManager\\dispatcher.d\\pre-down.d\\*",
         4},
        {"Package manager hooks;FILE_LN", "HKEY_CURRENT_CONFIG\\apt\\apt.conf.d\\*", 4},
        {"Login modules;FILE_LN", "HKEY_CURRENT_CONFIG\\pam.d\\*", 4},
        {"SSH login script;FILE_LN", "HKEY_CURRENT_CONFIG\\ssh\\sshrc", 4},
        {"Wine win.ini;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;"},
        {"Wine user Run keys;WINE_REG", std::string("WINEPREFIX\\user.reg;") + kRunKeys},
        {"Wine system Run keys;WINE_REG", std::string("WINEPREFIX\\system.reg;") + kRunKeys},
    };
    return items;
}

// "/etc/xdg" as a key path below HKEY_LOCAL_MACHINE; empty for a folder that
// is no absolute path or holds a part no key can have.
std::string MachineKeyPath(std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return {};
    std::string path;
    while (!folder.empty()) {
        while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
        const auto end = folder.find('/');
        const std::string_view part = folder.substr(0, end);
        folder.remove_prefix(end == std::string_view::npos ? folder.size() : end);
        if (part.empty()) continue;
        if (part == "." || part == ".." || part.find_first_of("\\;") != std::string_view::npos)
            return {};
        if (!path.empty()) path += '\\';
        path += part;
    }
    return path;
}

std::string UserName() {
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_name != nullptr ? user->pw_name : "";
}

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

std::string SettingsKeyPath() {
    return std::string(profile::kRootPath) + "\\" + profile::kSettings;
}

long MarkVersion(KeyStore& store) {
    KeyHandle settings = 0;
    long result = store.CreateKey(kHkeyCurrentUser, SettingsKeyPath(), &settings);
    if (result != kErrorSuccess) return result;
    result = store.SetStringValue(settings, kDefaultListSetting,
                                  std::to_string(kDefaultWatchListVersion));
    store.CloseKey(settings);
    return result;
}

int StoredVersion(KeyStore& store) {
    KeyHandle settings = 0;
    if (store.OpenKey(kHkeyCurrentUser, SettingsKeyPath(), KeyAccess::Query, &settings) !=
        kErrorSuccess)
        return 1;
    std::string data;
    const long result = store.QueryValue(settings, kDefaultListSetting, &data);
    store.CloseKey(settings);
    if (result != kErrorSuccess) return 1;
    return std::atoi(data.c_str());
}

}  // namespace

std::vector<DefaultWatchValue> DefaultWatchValues() {
    std::vector<DefaultWatchValue> list = FixedItemsBefore();
    // Every configuration folder of $XDG_CONFIG_DIRS has an autostart folder
    // of its own; the first of them keeps the plain item name.
    const char* variable = std::getenv("XDG_CONFIG_DIRS");
    std::string_view dirs = variable != nullptr && *variable != '\0' ? variable : "/etc/xdg";
    std::vector<std::string> seen;
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string path = MachineKeyPath(dirs.substr(0, colon));
        dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
        if (path.empty()) continue;
        bool again = false;
        for (const std::string& known : seen) again = again || known == path;
        if (again) continue;
        const std::string name =
            seen.empty() ? "System autostart" : "System autostart (/" + path + ")";
        std::string shown = name;
        for (char& c : shown) c = c == '\\' ? '/' : c;
        list.push_back({shown + ";XDG_DIR", "HKEY_LOCAL_MACHINE\\" + path + "\\autostart"});
        seen.push_back(path);
    }
    const auto& after = FixedItemsAfter();
    list.insert(list.end(), after.begin(), after.end());
    // The user's own crontab; the spool folder is closed to a normal user,
    // so the '?' keeps its refusal quiet.
    if (const std::string user = UserName();
        !user.empty() && user.find_first_of("\\;") == std::string::npos) {
        list.push_back(
            {"User crontab;FILE_LN", "?HKEY_LOCAL_MACHINE\\var\\spool\\cron\\crontabs\\" + user});
    }
    // Python runs the import lines of every *.pth file and usercustomize.py
    // of the user's site-packages at each start.
    std::string pth;
    std::string customize;
    for (int minor = 9; minor <= 13; ++minor) {
        const std::string site = "HKEY_CURRENT_USER\\.local\\lib\\python3." +
                                 std::to_string(minor) + "\\site-packages\\";
        pth += (pth.empty() ? "" : ";") + site + "*.pth";
        customize += (customize.empty() ? "" : ";") + site + "usercustomize.py";
    }
    list.push_back({"Python path hooks;FILE_LN", pth, 4});
    list.push_back({"Python user customization;FILE_LN", customize, 4});
    // zsh reads its start files from $ZDOTDIR when it is set.
    if (const char* zdotdir = std::getenv("ZDOTDIR"); zdotdir != nullptr) {
        if (const std::string path = MachineKeyPath(zdotdir); !path.empty()) {
            std::string files;
            for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".zlogin", ".zlogout"})
                files += (files.empty() ? "" : ";") + ("HKEY_LOCAL_MACHINE\\" + path + "\\" + name);
            list.push_back({"ZDOTDIR start files;FILE_LN", files, 4});
        }
    }
    const auto& last = FixedItemsLast();
    list.insert(list.end(), last.begin(), last.end());
    return list;
}

std::vector<DefaultWatchValue> EarlierDefaultWatchValues() {
    return {
        {"User autostart;REG_KEY", "HKEY_CURRENT_USER\\Software\\autostart;Exec"},
        {"User autostart links;REG_VAL", "HKEY_CURRENT_USER\\Software\\autostart"},
        {"System autostart;REG_KEY", "HKEY_LOCAL_MACHINE\\etc\\xdg\\autostart;Exec"},
        {"System autostart links;REG_VAL", "HKEY_LOCAL_MACHINE\\etc\\xdg\\autostart"},
        {"User services;REG_VAL",
         "HKEY_CURRENT_USER\\Software\\systemd\\user\\default.target.wants"},
        {"System user services;REG_VAL",
         "HKEY_LOCAL_MACHINE\\etc\\systemd\\user\\default.target.wants"},
        {"System services;REG_VAL",
         "HKEY_LOCAL_MACHINE\\etc\\systemd\\system\\multi-user.target.wants"},
        {"System desktop services;REG_VAL",
         "HKEY_LOCAL_MACHINE\\etc\\systemd\\system\\graphical.target.wants"},
    };
}

long WriteDefaultWatchList(KeyStore& store) {
    KeyHandle section = 0;
    long result = store.CreateKey(kHkeyCurrentUser, WatchListKeyPath(), &section);
    if (result != kErrorSuccess) return result;
    for (const auto& value : DefaultWatchValues()) {
        result = store.SetStringValue(section, value.name, value.data);
        if (result != kErrorSuccess) break;
    }
    store.CloseKey(section);
    if (result != kErrorSuccess) return result;
    result = MarkVersion(store);
    for (const char* folder : {"Software\\autostart", "Software\\systemd\\user"}) {
        if (const long made = CreateMissingFolder(store, folder); made != kErrorSuccess)
            result = made;
    }
    return result;
}

long AddNewDefaultItems(KeyStore& store) {
    const int stored = StoredVersion(store);
    if (stored >= kDefaultWatchListVersion) return kErrorSuccess;
    KeyHandle section = 0;
    long result = store.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Full, &section);
    if (result != kErrorSuccess) return result;
    std::string data;
    // A marked list was written by a version that had a default list of
    // this kind; an unmarked one is the first version's when it still holds
    // one of its values as written.
    bool defaultList = stored >= 2;
    if (!defaultList) {
        for (const auto& earlier : EarlierDefaultWatchValues()) {
            if (store.QueryValue(section, earlier.name, &data) == kErrorSuccess &&
                data == earlier.data) {
                store.DeleteValue(section, earlier.name);
                defaultList = true;
            }
        }
    }
    // A list that holds none of them was made by hand: it stays as it is.
    if (!defaultList) {
        store.CloseKey(section);
        return kErrorSuccess;
    }
    // Only the items added since: one the user took out stays out, and one
    // of the same name is the user's.
    for (const auto& value : DefaultWatchValues()) {
        if (value.since <= stored) continue;
        const long there = store.QueryValue(section, value.name, &data);
        if (there == kErrorSuccess || there == kErrorMoreData) continue;
        result = store.SetStringValue(section, value.name, value.data);
        if (result != kErrorSuccess) break;
    }
    store.CloseKey(section);
    return result == kErrorSuccess ? MarkVersion(store) : result;
}

}  // namespace vellox
