// Reading the watched items into states, one reader for each kind of item.
#include "regmon/RegMonitor.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/SectionFile.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

using namespace regmon;

namespace {

// A value's data as text: the bytes up to the first zero byte.
std::string DataAsText(const std::string& data) { return data.substr(0, data.find('\0')); }

// An empty path must not yield a leading backslash: "A" and "B" give "A\B", an empty path and "B"
// give just "B".
std::string JoinKeyPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "\\" + name;
}

}  // namespace

void CRegMonitor::ReadPlaceItem(const CWatchEntry& item, CWatchState& state) {
    state.name = item.name;
    state.kind = item.kind;
    PlaceReading reading;
    ReadPlaces(item, &reading);
    state.count = 0;
    for (const PlaceEntry& entry : reading.entries)
        state.Append(entry.name, entry.value, entry.undo);
    // Problems don't discard the reading: the entries appended above stay in the state.
    for (const std::string& problem : reading.problems) ReportOnce(item.name + ": " + problem);
}

void CRegMonitor::ReadFileItem(const CWatchEntry& item, CWatchState& state) {
    state.name = item.name;
    std::string content;
    // Count and kind are set only once the file has been read, so a failed read leaves both as the
    // caller passed them.
    if (!ReadTextFile(FileItemPath(item), &content)) return;
    state.count = 0;
    state.kind = kKindFileTx;
    for (const auto& entry : ScanSection(content, item.path, item.detail))
        state.Append(entry.name, entry.value, entry.line);
}

// On true the key is open and the caller must close it; on false there is none to close. A missing
// key sets the count to 0, which both callers turn into a complete but empty reading through
// `state.count == 0`.
bool CRegMonitor::StartRegistryItem(const CWatchEntry& item, CWatchState& state, KeyHandle* key) {
    state.name = item.name;
    const long result = store_.OpenKey(item.root, item.path, KeyAccess::Full, key);
    if (result == kErrorFileNotFound) {
        // Not there (yet): nothing to watch in it, and nothing wrong.
        state.count = 0;
        return false;
    }
    if (result != kErrorSuccess) {
        ReportOnce(item.name + ": " + ErrorText(kMsgOpenKeyFailed, result));
        return false;
    }
    state.count = 0;
    return true;
}

bool CRegMonitor::ReadValuesItem(const CWatchEntry& item, CWatchState& state) {
    KeyHandle key = 0;
    if (!StartRegistryItem(item, state, &key)) return state.count == 0;
    long result = kErrorSuccess;
    std::string name;
    std::string data;
    int failures = 0;
    // The count is of failures in a row, since an entry that reads well resets it: 63 bad entries
    // and a good one start again from 0, while 64 bad ones end the loop. Without this limit, a
    // store that failed at each index would never let the loop reach its end. The index advances
    // after a failure too, so a bad entry isn't tried twice.
    for (std::uint32_t index = 0; failures < 64; ++index) {
        result = store_.EnumValue(key, index, &name, &data);
        if (result == kErrorNoMoreItems) break;
        // Data too long for a buffer is still an entry, compared whole.
        if (result != kErrorSuccess && result != kErrorMoreData) {
            // This entry is left out; the others and the later items are read.
            ReportOnce(item.name + ": " + ErrorText(kMsgEnumValueFailed, result));
            ++failures;
            continue;
        }
        failures = 0;
        // Only the text before a zero byte is kept and compared: "abc", a zero byte and "def"
        // become "abc".
        state.Append(name, DataAsText(data));
    }
    store_.CloseKey(key);
    return true;
}

bool CRegMonitor::ReadSubkeysItem(const CWatchEntry& item, CWatchState& state) {
    KeyHandle key = 0;
    if (!StartRegistryItem(item, state, &key)) return state.count == 0;
    long result = kErrorSuccess;
    std::uint32_t subkeys = 0;
    // The count is taken once and bounds the loop below; if subkeys vanish meanwhile, the failing
    // EnumSubkey ends it early. A failure here has to close the key, as StartRegistryItem has
    // already opened it.
    result = store_.QuerySubkeyCount(key, &subkeys);
    if (result != kErrorSuccess) {
        ReportOnce(item.name + ": " + ErrorText(kMsgQueryInfoKeyFailed, result));
        store_.CloseKey(key);
        return false;
    }
    std::string subkey;
    std::string data;
    for (std::uint32_t k = 0; k < subkeys; ++k) {
        if (store_.EnumSubkey(key, k, &subkey) != kErrorSuccess) break;
        KeyHandle child = 0;
        // Each entry is a subkey's name with the data of its value `item.detail`. A subkey that
        // can't be opened, or whose value can't be read, gets no entry, and the reading still
        // counts as complete.
        if (store_.OpenKey(item.root, JoinKeyPath(item.path, subkey), KeyAccess::Query, &child) !=
            kErrorSuccess)
            continue;
        const long queried = store_.QueryValue(child, item.detail, &data);
        if (queried == kErrorSuccess || queried == kErrorMoreData)
            state.Append(subkey, DataAsText(data));
        store_.CloseKey(child);
    }
    store_.CloseKey(key);
    return true;
}

// False can come only from the two registry readers. An item of some other kind leaves the state
// untouched and counts as read.
bool CRegMonitor::ReadItem(int index, CWatchState& state) {
    const CWatchEntry& item = watchList_[index];
    if (item.kind == kKindFileTx) {
        ReadFileItem(item, state);
    } else if (item.kind == kKindRegVal) {
        return ReadValuesItem(item, state);
    } else if (item.kind == kKindRegKey) {
        return ReadSubkeysItem(item, state);
    } else if (IsPlaceKind(item.kind)) {
        ReadPlaceItem(item, state);
    }
    return true;
}

bool CRegMonitor::ReadState(std::span<CWatchState> states) {
    // No item stops the reading of the others: each problem is told once,
    // and told again only after it went away and came back.
    seenProblems_.clear();
    bool complete = true;
    // The state at position i belongs to watch item i, and a span shorter than the watch list
    // limits the reading to its first items.
    for (int i = 0; i < watchCount_ && static_cast<std::size_t>(i) < states.size(); ++i) {
        // An incomplete item only lowers the result; the loop goes on.
        if (!ReadItem(i, states[i])) complete = false;
    }
    for (auto it = reported_.begin(); it != reported_.end();) {
        // A message not seen in this pass is forgotten, except those starting with "The accepted
        // state", which stay whether seen or not. Erasing invalidates the iterator, so the loop
        // continues from the one erase returns.
        it = seenProblems_.count(*it) != 0 || it->starts_with("The accepted state")
                 ? std::next(it)
                 : reported_.erase(it);
    }
    return complete;
}

}  // namespace vellox
