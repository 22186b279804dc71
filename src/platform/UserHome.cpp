#include "platform/UserHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/OwnerRights.h"

namespace vellox {

namespace {

// Whether the program may keep its own files below `folder`: always for a
// user; for root only where no other user is in control.
bool MayKeepFilesIn(const std::string& folder) {
    if (::geteuid() != 0) return true;
    uid_t owner = 0;
    return ControllingUser(folder, &owner) && owner == 0;
}

}  // namespace

std::string OwnHomeFolder() {
    if (const char* home = std::getenv("HOME");
        home != nullptr && *home != '\0' && MayKeepFilesIn(home))
        return home;
    if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return "/";
}

std::string OwnConfigFolder(const std::string& home) {
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/' && MayKeepFilesIn(config))
        return config;
    return home + "/.config";
}

}  // namespace vellox
