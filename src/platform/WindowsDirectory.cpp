/*
 * Derives the folder from the Wine prefix and returns it only after checking that it exists.
 */
#include "platform/WindowsDirectory.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/UserHome.h"

namespace vellox {

std::string WindowsDirectory() {
    std::string prefix;
    // A variable that is set but empty counts as unset.
    if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
        prefix = wine;
    } else {
        const std::string home = OwnHomeFolder();
        if (home.empty()) return {};
        prefix = home + "/.wine";
    }
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    std::string directory = prefix + "/drive_c/windows";
    struct stat info {};
    // stat() follows links, so a link to a folder is accepted.
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return directory;
}

}  // namespace vellox
