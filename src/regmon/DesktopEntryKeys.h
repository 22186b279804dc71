#pragma once
// What a desktop entry makes a session run, read the way launchers read it:
// only the "[Desktop Entry]" group counts, and the keys that start the
// program or switch the entry on and off are kept with every occurrence, so
// that whatever any launcher may take is on screen.
#include <string>
#include <string_view>

namespace vellox {

// The launcher-relevant keys of `text` as one value: "Key=value" for each
// occurrence of Exec, TryExec, Hidden, X-GNOME-Autostart-enabled, OnlyShowIn
// and NotShowIn inside "[Desktop Entry]" groups, in that key order and then
// file order, joined by " | ". Empty when the entry has none of them.
std::string DesktopEntryKeys(std::string_view text);

}  // namespace vellox
