// The monitor's change events: which folders and files of the watched
// items the kernel is asked to report on.
#include <dirent.h>

#include "regmon/PlaceEvents.h"
#include "regmon/RegMonitor.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

namespace {

// The folders of a unit folder that hold links and drop-ins.
void AddUnitSubfolders(const std::string& folder, std::vector<std::string>* folders) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Some file systems don't fill in d_type, so an entry of unknown type is kept and judged
        // by its name alone.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        // `name` points into the buffer of readdir, which the next call may overwrite, hence the
        // copy into a string. In folder "/u", "a.service.d" gives "/u/a.service.d"; a bare ".d" is
        // left out.
        if (name.ends_with(".wants") || name.ends_with(".requires") || name.ends_with(".upholds") ||
            (name.ends_with(".d") && name != ".d"))
            folders->push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
}

}  // namespace

int CRegMonitor::ChangeEventFd() const { return events_ ? events_->Fd() : -1; }

bool CRegMonitor::TakeChangeEvents() {
    const bool changed = events_ && events_->Drain();
    // The flag is sticky: a later call that finds no events leaves it set.
    placesMayHaveMoved_ = placesMayHaveMoved_ || changed;
    return changed;
}

// Both lists are built afresh from the whole watch list and handed over in a single Watch call, so
// this has to run again when items or their places change. Without a usable descriptor it returns
// before collecting anything.
void CRegMonitor::WatchPlaceEvents() {
    if (!events_) events_ = std::make_unique<PlaceEvents>();
    if (events_->Fd() < 0) return;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (int i = 0; i < watchCount_; ++i) {
        const CWatchEntry& item = watchList_[i];
        if (item.kind == kKindFileTx) {
            files.push_back(FileItemPath(item));
        } else if (item.kind == kKindRegVal || item.kind == kKindRegKey) {
            folders.push_back(store_.DiskPath(item.root, item.path));
        } else if (IsPlaceKind(item.kind)) {
            // Taken by value, because the '?' mark is stripped from the copy and the item must
            // keep it.
            for (std::string place : item.places) {
                if (place.starts_with('=')) continue;  // only shadowed, never read
                if (place.starts_with('?')) place.erase(0, 1);
                const auto slash = place.rfind('/');
                const bool pattern = slash != std::string::npos && slash + 1 < place.size() &&
                                     place[slash + 1] == '*';
                if (pattern) {
                    folders.push_back(place.substr(0, slash));
                } else if (item.kind == kKindDesktopFolder || item.kind == kKindUnitFolder) {
                    folders.push_back(place);
                    if (item.kind == kKindUnitFolder) AddUnitSubfolders(place, &folders);
                } else {
                    files.push_back(place);
                }
            }
        }
    }
    events_->Watch(folders, files);
}

}  // namespace vellox
