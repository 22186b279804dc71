// The monitor's making, its watch list and its messages. Reading the
// places, the check with its questions, and the undo have files of their
// own (RegMonitorReading.cpp, RegMonitorCheck.cpp, RegMonitorUndo.cpp).
#include "regmon/RegMonitor.h"

#include <new>
#include <utility>

#include "platform/AutostartEntry.h"
#include "platform/ProfileNames.h"
#include "regmon/DefaultWatchList.h"
#include "regmon/GuardBaseline.h"
#include "regmon/PlaceEvents.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

using namespace regmon;

// Read at the start of Check only: while it is false no question is asked, but the program's own
// changes still enter the snapshot through AcceptOwnChange.
std::atomic<bool> RegistryMonitorEnabled{true};

namespace {

// The monitor that takes the program's own writes into its baseline: the
// last one made (the program has one; tests make them one after another).
CRegMonitor* liveMonitor = nullptr;

// The hook stays set after a monitor is destroyed, so the null test is needed: a change made when
// no monitor lives is dropped here.
void OnOwnAutostartChange(const std::string& path) {
    if (liveMonitor != nullptr) liveMonitor->AcceptOwnChange(path);
}

// The key named by a registry item's data, for messages.
std::string KeyNameOfValue(const CWatchEntry& item, const std::string& data) {
    // A subkey item's data holds more than the key, so it is cut at the first semicolon: "A\B;C"
    // is shown as "A\B". Without a semicolon, find gives npos and the whole text is returned.
    if (item.kind == kKindRegKey) return data.substr(0, data.find(';'));
    return data;
}

}  // namespace

// The three vectors run in parallel and may be longer than count; slots from count upward hold
// leftovers of earlier readings. Setting count to 0 therefore empties a state, and the next
// reading assigns into the old strings instead of allocating new ones. Code that walks a state
// must stop at count, not at the size of a vector.
void CWatchState::Append(const std::string& entryName, const std::string& value,
                         const std::string& line) {
    if (count < entryNames.size()) {
        entryNames[count] = entryName;
        entryValues[count] = value;
        entryLines[count] = line;
    } else {
        entryNames.push_back(entryName);
        entryValues.push_back(value);
        entryLines.push_back(line);
    }
    ++count;
}

// Moves entry j behind the others by swaps and then lowers count, which keeps the order of the
// rest and leaves the vectors at their length for Append. With a, b, c and j = 0 the swaps give b,
// a, c and then b, c, a; count drops to 2. A j of -1, as Find returns for an unknown name, changes
// nothing.
void CWatchState::Remove(int j) {
    if (j < 0 || static_cast<std::uint32_t>(j) >= count) return;
    for (std::uint32_t k = static_cast<std::uint32_t>(j); k + 1 < count; ++k) {
        std::swap(entryNames[k], entryNames[k + 1]);
        std::swap(entryValues[k], entryValues[k + 1]);
        std::swap(entryLines[k], entryLines[k + 1]);
    }
    --count;
}

// Only for the text of questions. Comparing, storing and restoring use the whole value, so two
// long values that differ after the cut still count as different. The size named at the end is
// that of the uncut value in bytes.
std::string ShownValue(const std::string& value) {
    if (value.size() <= kMaxShownValue) return value;
    return value.substr(0, kMaxShownValue) + "... [cut, " + std::to_string(value.size()) +
           " bytes in all]";
}

// Looks at the first count slots only, so a name left over from an earlier reading is not found.
// The index is good until the next Remove or reading of the state.
int CWatchState::Find(const std::string& entryName) const {
    for (std::uint32_t j = 0; j < count; ++j) {
        if (entryNames[j] == entryName) return static_cast<int>(j);
    }
    return -1;
}

CRegMonitor::CRegMonitor(KeyStore& store, Prompter& prompter, std::string windowsDirectory)
    : store_(store),
      prompter_(prompter),
      windowsDirectory_(std::move(windowsDirectory)),
      baselineFile_(GuardBaselineFile()) {
    // The hook is in place before the arrays exist. A change reported before the first reading is
    // queued by AcceptOwnChange, or ignored if there is no watch list.
    liveMonitor = this;
    AutostartEntry::SetChangeHook(&OnOwnAutostartChange);
    snapshot_.reset(new (std::nothrow) CWatchState[kMaxWatchItems]);
    current_.reset(new (std::nothrow) CWatchState[kMaxWatchItems]);
    watchList_.reset(new (std::nothrow) CWatchEntry[kMaxWatchItems]);
    // All three arrays or none: the other methods take a null watchList_ as the sign that there is
    // nothing to work on, so one failed allocation drops the other two as well.
    if (!snapshot_ || !current_ || !watchList_) {
        ShowError(std::string(MessageTemplate(kMsgNoMemory)));
        snapshot_.reset();
        current_.reset();
        watchList_.reset();
        return;
    }
    listLoaded_ = LoadWatchList();
}

CRegMonitor::~CRegMonitor() {
    // Cleared only if no later monitor has taken the place; otherwise destroying an older one
    // would cut the newer one off from the program's own changes.
    if (liveMonitor == this) liveMonitor = nullptr;
}

// Covers the items in use, not all kMaxWatchItems slots, so it is right only after LoadWatchList
// has set watchCount_. Without arrays it is empty, and ReadState then reads nothing.
std::span<CWatchState> CRegMonitor::Span(const std::unique_ptr<CWatchState[]>& states) const {
    if (!states) return {};
    return {states.get(), static_cast<std::size_t>(watchCount_)};
}

void CRegMonitor::ShowError(const std::string& text) {
    prompter_.Show(text, profile::kAppTitle, PromptButtons::Ok, PromptIcon::Error);
}

void CRegMonitor::ShowError(int messageId, long code) {
    ShowError(ErrorText(static_cast<MessageId>(messageId), code));
}

void CRegMonitor::ReportOnce(const std::string& text) {
    // Noted as seen even if it was reported before: ReadState forgets messages that did not occur
    // in its pass, and one missing here would be shown again at each second pass.
    seenProblems_.insert(text);
    if (reported_.insert(text).second) ShowError(text);
}

bool CRegMonitor::LoadWatchList() {
    watchCount_ = 0;
    if (!watchList_) return false;
    KeyHandle list = 0;
    long result = store_.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Full, &list);
    if (result == kErrorFileNotFound) {
        // A fresh profile: supply the default list once; from then on the
        // section is the user's and is never written again.
        WriteDefaultWatchList(store_);
        result = store_.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Full, &list);
    } else if (result == kErrorSuccess) {
        // A list of an earlier version gets the places added since, once.
        store_.CloseKey(list);
        AddNewDefaultItems(store_);
        result = store_.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Full, &list);
    }
    if (result != kErrorSuccess) {
        ShowError(kMsgOpenKeyFailed, result);
        return false;
    }

    bool complete = true;
    std::string name;
    std::string data;
    std::uint32_t index = 0;
    for (; watchCount_ < kMaxWatchItems; ++index) {
        result = store_.EnumValue(list, index, &name, &data);
        if (result == kErrorNoMoreItems) break;
        if (result != kErrorSuccess) {
            // The items read so far are watched; the user learns that the
            // rest of the list is not.
            ShowError(kMsgEnumValueFailed, result);
            complete = false;
            break;
        }
        CWatchEntry item = ParseWatchValue(name, data, windowsDirectory_);
        if (IsPlaceKind(item.kind)) {
            std::vector<std::string> paths;
            for (const std::string& place : item.places) {
                // '=' (a folder only shadowed) is kept, as ResolvePlace keeps '?'.
                const bool shadowed = place.starts_with('=');
                std::string path =
                    ResolvePlace(store_, shadowed ? std::string_view(place).substr(1) : place,
                                 windowsDirectory_);
                if (!path.empty()) paths.push_back((shadowed ? "=" : "") + std::move(path));
            }
            if (paths.empty()) continue;  // no place on this system, or no files behind the store
            item.places = std::move(paths);
            item.path = data;  // what the item watches, for the baseline's key
        } else if (item.kind == kKindRegVal || item.kind == kKindRegKey) {
            KeyHandle key = 0;
            const long opened = item.root == kNoRoot
                                    ? kErrorInvalidParameter
                                    : store_.OpenKey(item.root, item.path, KeyAccess::Full, &key);
            if (opened != kErrorSuccess && opened != kErrorFileNotFound) {
                // A name that cannot be a key, or a key that cannot be read,
                // is worth telling, since the user believes it guarded. A key
                // that does not exist yet is watched: what appears there is
                // asked about.
                ShowError(std::string(MessageTemplate(kMsgInvalidKeyName)) + ".\n" +
                          KeyNameOfValue(item, data));
                continue;
            }
            if (opened == kErrorSuccess) store_.CloseKey(key);
        }
        watchList_[watchCount_++] = std::move(item);
    }
    if (complete && watchCount_ == kMaxWatchItems) {
        // The user believes every item guarded: name the ones left out.
        std::string left;
        for (;; ++index) {
            const long result = store_.EnumValue(list, index, &name, &data);
            if (result != kErrorSuccess && result != kErrorMoreData) break;
            if (!left.empty()) left += ", ";
            left += name.substr(0, name.find(';'));
        }
        if (!left.empty())
            ShowError("Only the first " + std::to_string(kMaxWatchItems) +
                      " items of the watch list are watched. Not watched: " + left + ".");
    }
    store_.CloseKey(list);
    std::vector<std::string> startFiles;
    for (int i = 0; i < watchCount_; ++i) {
        if (watchList_[i].kind != kKindLineFiles) continue;
        for (const std::string& place : watchList_[i].places)
            if (place.find('*') == std::string::npos)
                startFiles.push_back(place.starts_with('?') ? place.substr(1) : place);
    }
    SetSourcing(store_.DiskPath(kHkeyCurrentUser, ""), std::move(startFiles));
    return complete;
}

bool CRegMonitor::ReadInitialState() {
    const bool snapshotRead = ReadState(Snapshot());
    const bool currentRead = ReadState(Current());
    initialRead_ = true;
    if (!baselineFile_.empty()) {
        LoadBaselineIntoSnapshot();
        StoreBaseline();
    }
    const auto pending = std::move(pendingOwnChanges_);
    pendingOwnChanges_.clear();
    for (const std::string& path : pending) AcceptOwnChange(path);
    WatchPlaceEvents();
    return snapshotRead && currentRead;
}

int CRegMonitor::FindWatchIndex(const std::string& name) const {
    for (int i = 0; i < watchCount_; ++i) {
        if (watchList_[i].name == name) return i;
    }
    return -1;
}

// Hands out a copy, so changing it does not touch the watch list. An unknown name gives an empty
// entry.
CWatchEntry CRegMonitor::FindWatchEntry(const std::string& name) const {
    const int index = FindWatchIndex(name);
    return index < 0 ? CWatchEntry{} : watchList_[index];
}

}  // namespace vellox
