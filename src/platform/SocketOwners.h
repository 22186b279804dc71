#pragma once
// Which process holds each socket: the socket inodes behind the open file
// descriptors (/proc/<pid>/fd/* -> "socket:[inode]") of the processes the
// viewer may inspect. A socket of any other process has no owner here.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vellox {

// The inode of a descriptor link's target "socket:[12345]"; 0 for any other target.
std::uint64_t SocketInodeOfLink(std::string_view target);

class SocketOwners {
  public:
    // Reads every inspectable process under `procRoot` now. A socket held by
    // several processes (inherited across fork) belongs to the lowest PID.
    static SocketOwners Scan(const std::string& procRoot, uid_t viewerUid);

    // The owning PID, or 0 when no inspectable process holds the socket.
    std::uint32_t Owner(std::uint64_t inode) const;
    std::size_t Size() const { return owners_.size(); }

  private:
    std::unordered_map<std::uint64_t, std::uint32_t> owners_;
};

}  // namespace vellox
