#pragma once
// A program running as root that reads or changes files in a tree another
// user controls does so with that user's rights: the calling thread's
// file-system user and group ids and its groups become the user's for as
// long as an OwnerRights lives, so nothing the user could not reach herself
// is read or changed, and what is created belongs to her. Without root
// rights, or in a tree only root controls, nothing changes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vellox {

// Who controls `path`: root alone (0), or the first other user that owns a
// folder, link or file on the way to it, links resolved as the kernel would.
// A folder that others may write to, or a second such user, leaves nobody
// in sole control: false then.
bool ControllingUser(const std::string& path, uid_t* uid);

class OwnerRights {
  public:
    explicit OwnerRights(const std::string& path);
    ~OwnerRights();
    OwnerRights(const OwnerRights&) = delete;
    OwnerRights& operator=(const OwnerRights&) = delete;

    // False when the program runs as root and nobody is in sole control of
    // the path, or the switch failed: a change must not be made then.
    bool Safe() const { return safe_; }

  private:
    bool safe_ = true;
    bool switched_ = false;
    std::vector<gid_t> savedGroups_;
};

}  // namespace vellox
