#include "platform/OwnerRights.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace vellox {

namespace {

std::deque<std::string> SplitNames(const std::string& path) {
    std::deque<std::string> names;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        auto end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (end > begin) names.emplace_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}

// Whether users other than the folder's owner may rename or create entries.
bool OthersMayWrite(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The per-thread form of setgroups: the C library's form changes every
// thread of the process.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

}  // namespace

bool ControllingUser(const std::string& path, uid_t* uid) {
    std::deque<std::string> names = SplitNames(path);
    if (path.empty() || path.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
        std::deque<std::string> base = SplitNames(cwd);
        names.insert(names.begin(), base.begin(), base.end());
    }
    std::vector<std::string> resolved;  // the folders walked so far, from "/"
    const auto joined = [&resolved] {
        std::string text;
        for (const std::string& name : resolved) text += "/" + name;
        return text.empty() ? std::string("/") : text;
    };
    uid_t owner = 0;
    int links = 0;
    bool othersMaySwap = false;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        struct stat folder {};
        if (::stat(joined().c_str(), &folder) != 0) return false;
        const std::string candidate = (resolved.empty() ? "" : joined()) + "/" + name;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            // The rest is not there yet: whoever may create it controls it.
            if (errno != ENOENT && errno != ENOTDIR) return false;
            othersMaySwap = othersMaySwap || OthersMayWrite(folder);
            break;
        }
        // Others may rename what is here, unless a sticky bit keeps them to
        // their own entries (an entry of theirs makes them its owner below).
        if (OthersMayWrite(folder) && (folder.st_mode & S_ISVTX) == 0) othersMaySwap = true;
        if (info.st_uid != 0) {
            if (owner != 0 && owner != info.st_uid) return false;
            owner = info.st_uid;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > 40) return false;
            char target[PATH_MAX];
            const ssize_t length = ::readlink(candidate.c_str(), target, sizeof target - 1);
            if (length < 0) return false;
            const std::string text(target, static_cast<std::size_t>(length));
            std::deque<std::string> inner = SplitNames(text);
            names.insert(names.begin(), inner.begin(), inner.end());
            if (text.front() == '/') resolved.clear();
            continue;
        }
        resolved.push_back(name);
    }
    // With another user's rights, what others may swap stays within what
    // that user could reach anyway; with root's it would not.
    if (owner == 0 && othersMaySwap) return false;
    *uid = owner;
    return true;
}

OwnerRights::OwnerRights(const std::string& path) {
    if (::geteuid() != 0) return;
    uid_t uid = 0;
    if (!ControllingUser(path, &uid)) {
        safe_ = false;
        return;
    }
    if (uid == 0) return;
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        gid = entry.pw_gid;
        int count = 64;
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(entry.pw_name, gid, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(count));
    } else {
        // A user without an account entry: her own group stands for it.
        struct stat info {};
        gid = ::stat(path.c_str(), &info) == 0 && info.st_uid == uid ? info.st_gid : 65534;
    }
    const int savedCount = ::getgroups(0, nullptr);
    savedGroups_.resize(static_cast<std::size_t>(savedCount < 0 ? 0 : savedCount));
    if (savedCount > 0) ::getgroups(savedCount, savedGroups_.data());
    switched_ = true;
    if (!SetThreadGroups(groups)) {
        safe_ = false;
        return;
    }
    ::setfsgid(gid);
    ::setfsuid(uid);
    // Both calls return the earlier id; asking with an invalid one tells
    // the present one without a change.
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != uid ||
        static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != gid)
        safe_ = false;
}

OwnerRights::~OwnerRights() {
    if (!switched_) return;
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    SetThreadGroups(savedGroups_);
}

}  // namespace vellox
