/*
 * Builds a table from socket inode to process ID in one pass over the descriptor links, then
 * answers lookups from that table alone. An inode of 0 stands for "not a socket" from the link
 * parser through to the lookup. Sockets opened after a scan stay unknown until another scan is
 * made.
 */
#include "platform/SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "platform/ProcFs.h"

namespace vellox {

std::uint64_t SocketInodeOfLink(std::string_view target) {
    constexpr std::string_view kPrefix = "socket:[";
    // The + 2 asks for one digit and the bracket: the prefix has 8 characters, so the shortest
    // match has 10, as in "socket:[7]".
    if (target.size() < kPrefix.size() + 2 || target.substr(0, kPrefix.size()) != kPrefix ||
        target.back() != ']') {
        return 0;
    }
    const std::string_view digits =
        target.substr(kPrefix.size(), target.size() - kPrefix.size() - 1);
    std::uint64_t inode = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    // Parsing stops at the first non-digit, so the end check turns "12x" away; a number too large
    // for 64 bits sets ec.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return inode;
}

SocketOwners SocketOwners::Scan(const std::string& procRoot, uid_t viewerUid) {
    SocketOwners result;
    const ProcFs procFs(procRoot, viewerUid);
    std::vector<std::uint32_t> pids;
    if (!procFs.ListPids(&pids)) return result;
    // Ascending PIDs: the first holder found is the lowest.
    for (std::uint32_t pid : pids) {
        if (!procFs.MayInspect(pid)) continue;
        const std::string fdPath = procRoot + "/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fdPath.c_str());
        if (dir == nullptr) continue;  // ended meanwhile, or the kernel says no
        const int dirFd = ::dirfd(dir);
        char target[64];
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const ssize_t length = ::readlinkat(dirFd, entry->d_name, target, sizeof target);
            // readlinkat adds no terminator and cuts long targets silently, so a full buffer may
            // be a cut one. Socket links need at most 29 characters (8 + 20 digits + 1) and always
            // fit.
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
            const std::uint64_t inode =
                SocketInodeOfLink(std::string_view(target, static_cast<std::size_t>(length)));
            // emplace leaves an existing entry alone: if 40 and 75 hold the same inode, 40 stays.
            if (inode != 0) result.owners_.emplace(inode, pid);
        }
        ::closedir(dir);
    }
    return result;
}

std::uint32_t SocketOwners::Owner(std::uint64_t inode) const {
    if (inode == 0) return 0;
    auto found = owners_.find(inode);
    return found == owners_.end() ? 0 : found->second;
}

}  // namespace vellox
