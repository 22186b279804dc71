#pragma once
// Kernel change events (inotify) on the watched places, so that a change is
// checked at once rather than at the next timed check. The timed check
// stays: for places that cannot be watched (not there yet, out of watches)
// and as a safety net.
#include <string>
#include <unordered_map>
#include <vector>

namespace vellox {

class PlaceEvents {
  public:
    PlaceEvents();
    ~PlaceEvents();
    PlaceEvents(const PlaceEvents&) = delete;
    PlaceEvents& operator=(const PlaceEvents&) = delete;

    // The descriptor that turns readable on an event; -1 without inotify.
    int Fd() const { return fd_; }

    // What is watched from now on: folders any of whose entries counts, and
    // single files (their folder is watched, since files are replaced by
    // renames). Watches of paths no longer named are dropped; paths that
    // cannot be watched yet are tried again at the next call.
    void Watch(const std::vector<std::string>& folders, const std::vector<std::string>& files);

    // Reads the pending events; true when one concerns a watched place.
    bool Drain();

  private:
    struct Target {
        bool whole = false;
        std::vector<std::string> names;  // the files that count, when not whole
    };
    int fd_ = -1;
    std::unordered_map<std::string, Target> targets_;  // by folder
    std::unordered_map<std::string, int> watchOf_;     // folder -> watch
    std::unordered_map<int, std::string> folderOf_;    // watch -> folder
};

}  // namespace vellox
