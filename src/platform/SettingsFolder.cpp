/*
 * Works out where the profile lives and tests, by creating and removing a scratch file, whether
 * settings can be saved there, giving the reason as text for the warning.
 */
#include "platform/SettingsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ProfileNames.h"

namespace vellox {

std::string ProfileFolder(const FileKeyStoreRoots& roots) {
    if (!roots.profile.empty()) return roots.profile;
    return roots.config + "/" + profile::kCompanyKey + "/" + profile::kAppTitle;
}

std::string SettingsFolderProblem(const std::string& folder) {
    std::string existing = folder;
    struct stat status{};
    while (::stat(existing.c_str(), &status) != 0) {
        // Only a missing path is worth climbing from; another error, such as a denied search, is
        // already the answer.
        if (errno != ENOENT) return std::strerror(errno);
        const std::size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            existing = "/";
            break;
        }
        existing.resize(slash);
    }
    // The jump to "/" above leaves `status` unfilled, so it is fetched again.
    if (::stat(existing.c_str(), &status) != 0) return std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
    // A real file, not access(): read-only mounts and root both answer truly.
    std::string probe = existing + "/.vellox-write-check-XXXXXX";
    // mkstemp replaces the X's in place, so `probe` then holds the name to unlink.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return "";
}

std::string SettingsFolderWarning(const std::string& folder, const std::string& problem) {
    return "The settings folder " + folder + " can't be written (" + problem +
           "); settings changes will not be kept.";
}

}  // namespace vellox
