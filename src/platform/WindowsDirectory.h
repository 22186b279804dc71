#pragma once
// The Windows directory of this system: the drive_c/windows folder of the
// user's Wine prefix, when there is one.
#include <string>

namespace vellox {

// $WINEPREFIX/drive_c/windows, else ~/.wine/drive_c/windows, when that
// folder exists; otherwise empty. No trailing '/'.
std::string WindowsDirectory();

}  // namespace vellox
