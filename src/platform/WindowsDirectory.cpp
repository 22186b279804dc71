/*
 * Builds the folder path from the Wine prefix in the environment, else from the home folder, and
 * returns it only if stat finds a directory there. Both failures, no home and no such folder, give
 * an empty string.
 */
#include "platform/WindowsDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vellox {

namespace {

std::string HomeFolder() {
    // An empty HOME counts as unset, and the password database is asked instead.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return {};
}

}  // namespace

std::string WindowsDirectory() {
    std::string prefix;
    if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
        prefix = wine;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        prefix = home + "/.wine";
    }
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    std::string directory = prefix + "/drive_c/windows";
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return directory;
}

}  // namespace vellox
