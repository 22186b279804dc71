#pragma once
// Opening a file or folder below an open folder without ever leaving it:
// no symbolic link is followed and no ".." climbs out, so a name that a
// user swaps for a link between a reading and an undo leads nowhere. The
// identity of what was opened tells a later step whether it is still the
// same object.
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vellox {

// Opens `relative` (one or more names joined by '/') below the open folder
// `folder`; `flags` and `mode` as for openat. Refuses any link on the way,
// the last name included (ELOOP), and any way out of the folder (EXDEV).
// The file descriptor, or -1 with errno set.
int OpenBeneath(int folder, std::string_view relative, int flags, unsigned mode = 0);

// The same walk on kernels that have openat2 and on those that do not: the
// second form, a walk one name at a time with O_NOFOLLOW, is what
// OpenBeneath falls back to. Exposed so that both are tested.
int OpenBeneathByNames(int folder, std::string_view relative, int flags, unsigned mode = 0);

// Which object a file is and in which state it was seen: device, inode,
// size and change time. Any write, rename over it, chmod or chown changes
// one of them.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = -1;
    long long changeSeconds = 0;
    long changeNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& info);

// "device:inode:size:seconds.nanoseconds", and back; false for other text.
std::string IdentityText(const FileIdentity& identity);
bool ParseIdentity(std::string_view text, FileIdentity* identity);

// The mode a rewritten file gets: the permission bits of the file it
// replaces without setuid, setgid, sticky and group or other write.
unsigned SafeRewriteMode(unsigned mode);

}  // namespace vellox
