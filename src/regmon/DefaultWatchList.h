#pragma once
// The watch list a fresh installation starts with: every place through which
// a Linux session or the system starts programs (XDG autostart folders,
// systemd unit and generator folders, the user's and the system's shell and
// X session start files, environment files and the dynamic linker's preload
// list, the desktops' login-script folders, ssh keys, cron tables and
// run-parts folders, rc.local, udev rules, D-Bus session services) and the
// start-up places of a Wine prefix. Package-owned folders below /usr/lib and
// /usr/share are left out: every upgrade would change them.
#include <string>
#include <vector>

#include "platform/KeyStore.h"

namespace vellox {

struct DefaultWatchValue {
    std::string name;  // "item;KIND"
    std::string data;
    int since = 2;  // the version of the default list that added the item
};

// The default list for this session: one system autostart item per entry
// of $XDG_CONFIG_DIRS (default /etc/xdg), the crontab of the running user.
std::vector<DefaultWatchValue> DefaultWatchValues();

// The default list of earlier versions; a profile that still holds one of
// these values as it was written gets the present list in its place.
std::vector<DefaultWatchValue> EarlierDefaultWatchValues();

// The version of the default list, kept as "RegmonDefaultList" in the
// "Settings" section once a profile has it.
inline constexpr int kDefaultWatchListVersion = 4;
inline constexpr char kDefaultListSetting[] = "RegmonDefaultList";

// Writes the default list into the watch-list section, which must be
// missing, and creates the user's folders it names when they are missing.
// Returns a key-store result code (the first failure).
long WriteDefaultWatchList(KeyStore& store);

// For a profile whose watch list was written by an earlier version: a list
// marked with an earlier version gets the default items added since that
// version; an unmarked list that holds one of the first version's values as
// written loses those values and gets every present default item it lacks.
// Each only once, and an item of the same name stays as it is; the user's
// own items stay. A list made by hand is left alone. Returns a key-store
// result code. The new items' places are taken as they stand, like those of
// a first start, since the baseline knows nothing of them.
long AddNewDefaultItems(KeyStore& store);

}  // namespace vellox
