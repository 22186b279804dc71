#pragma once
// The watch list a fresh installation starts with: every place through which
// a Linux session starts programs (XDG autostart folders, systemd unit
// folders, shell and X session start files, environment.d and the
// desktops' login-script folders, ssh keys, cron tables) and the start-up
// places of a Wine prefix.
#include <string>
#include <vector>

#include "platform/KeyStore.h"

namespace vellox {

struct DefaultWatchValue {
    std::string name;  // "item;KIND"
    std::string data;
};

// The default list for this session: one system autostart item per entry
// of $XDG_CONFIG_DIRS (default /etc/xdg), the crontab of the running user.
std::vector<DefaultWatchValue> DefaultWatchValues();

// The default list of earlier versions; a profile that still holds one of
// these values as it was written gets the present list in its place.
std::vector<DefaultWatchValue> EarlierDefaultWatchValues();

// The version of the default list, kept as "RegmonDefaultList" in the
// "Settings" section once a profile has it.
inline constexpr int kDefaultWatchListVersion = 2;
inline constexpr char kDefaultListSetting[] = "RegmonDefaultList";

// Writes the default list into the watch-list section, which must be
// missing, and creates the user's folders it names when they are missing.
// Returns a key-store result code (the first failure).
long WriteDefaultWatchList(KeyStore& store);

// For a profile whose watch list was written as an earlier default list
// (it holds one of its values as written): takes out the earlier default
// values that stand as they were written and adds the present default items
// it lacks, once; the user's own items stay as they are. A list made by hand
// is left alone. Returns a key-store result code.
long AddNewDefaultItems(KeyStore& store);

}  // namespace vellox
