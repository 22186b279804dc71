/*
 * Watches registry keys, sections of text files and startup places, and asks the user about
 * entries that are new or differ from what was accepted before. The constructor loads the watch
 * list; ReadInitialState then fills two arrays indexed like watchList_, snapshot_ (accepted) and
 * current_ (last reading), and lays the stored baseline over the snapshot. Check reads current_
 * again and compares: a Yes copies the entry into snapshot_, a No runs RestoreValue or DeleteEntry
 * through FinishRefusal. The program's own autostart writes arrive through a hook and enter the
 * snapshot without a question. ReadInitialState has to come before the first Check, since against
 * an empty snapshot what is already there would count as new.
 */
#include "regmon/RegMonitor.h"

#include <new>
#include <utility>

#include "platform/AutostartEntry.h"
#include "platform/ProfileNames.h"
#include "regmon/DefaultWatchList.h"
#include "regmon/GuardBaseline.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/SectionFile.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

using namespace regmon;

// Read at the start of Check only: while it is false no question is asked, but the program's own
// changes still enter the snapshot through AcceptOwnChange.
std::atomic<bool> RegistryMonitorEnabled{true};

namespace {

// A value's data as text: the bytes up to the first zero byte.
std::string DataAsText(const std::string& data) { return data.substr(0, data.find('\0')); }

// A subkey name that names exactly one subkey of the watched key: no path
// separator and no way up or out.
bool IsPlainSubkeyName(const std::string& name) {
    // The name is joined to the watched path or handed to DeleteSubkey, so a separator in it would
    // reach another level: "a\b" under "P" would mean "P\a\b", not a direct subkey of "P".
    return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string::npos;
}

std::string JoinKeyPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "\\" + name;
}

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

// The undo steps return nothing to FinishRefusal, so the error code travels in undoError_. While
// quietUndo_ is set the text is held back too, because FinishRefusal shows it as part of one
// longer message.
void CRegMonitor::ShowUndoError(int messageId, long code) {
    undoError_ = code;
    if (quietUndo_) {
        undoMessage_ = ErrorText(static_cast<MessageId>(messageId), code);
        return;
    }
    ShowError(messageId, code);
}

int CRegMonitor::Ask(const std::string& text, PromptIcon icon) {
    return prompter_.Show(text, profile::kAppTitle, PromptButtons::YesNo, icon);
}

// Only a Yes goes to the sink here. A No is passed on by FinishRefusal once it is known whether
// the undo worked, so each of these answers is recorded once and with its real outcome.
int CRegMonitor::AskGuardQuestion(const std::string& question, const std::string& item,
                                  const std::string& entry, const std::string& value) {
    const int answer = prompter_.AskRequired(question, profile::kAppTitle, PromptIcon::Information);
    if (answer == kAnswerYes && sink_) sink_({question, item, entry, value, true, "Yes"});
    return answer;
}

// Runs the undo with its errors held back, then records the refusal. undoError_ is reset first, so
// that an earlier failure is not taken for one of this undo. An undo that ends without
// ShowUndoError, for example because a file line changed again meanwhile, is recorded as a plain
// "No".
void CRegMonitor::FinishRefusal(const std::string& question, const std::string& item,
                                const std::string& entry, const std::string& value,
                                const std::function<void()>& undo) {
    quietUndo_ = true;
    undoError_ = 0;
    undoMessage_.clear();
    undo();
    quietUndo_ = false;
    std::string outcome = "No";
    if (undoError_ != 0) {
        // Refused by the system: said once, and the unchanged entry is not
        // asked about again.
        const std::string reason = UndoErrorReason(undoError_);
        outcome = "No (kept: " + reason + ")";
        // The value is kept with the mark, so Check can tell the refused state from a later change
        // of the same entry.
        kept_[{item, entry}] = value;
        ShowError(undoMessage_ + "\n\n" + item + ": " + entry + "\n" +
                  "The change could not be undone: " + reason +
                  ". It is kept but not accepted, and not asked about again while it stays "
                  "as it is.");
        if (view_ != nullptr) view_->ShowKeptEntry(item, entry, value);
    }
    if (sink_) sink_({question, item, entry, value, false, outcome});
}

// Fills watchList_ from the values of the list's key and sets watchCount_. False means that the
// list could not be opened or was read only in part; the items taken up to then stay in watchList_
// and are watched all the same.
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
    // index counts the values read and watchCount_ the items taken. They drift apart when a value
    // is skipped, so a skipped one uses up no slot.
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
                std::string path = ResolvePlace(store_, place, windowsDirectory_);
                if (!path.empty()) paths.push_back(std::move(path));
            }
            if (paths.empty()) continue;  // no place on this system, or no files behind the store
            item.places = std::move(paths);
            item.path = data;  // what the item watches, for the baseline's key
        } else if (item.kind == kKindRegVal || item.kind == kKindRegKey) {
            KeyHandle key = 0;
            // Opened only to test the name and is closed again below; the readings open the key
            // anew. An item without a root gets an error code without asking the store, so it is
            // reported like any other unusable name.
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
            // Goes on at the first value the loop above did not read. If the list holds exactly
            // kMaxWatchItems usable items and nothing more, the first call ends this loop, left
            // stays empty and no message appears. Too long data is no obstacle, as only the name
            // is needed.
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
    return complete;
}

// Both arrays are read before the results are combined, so a problem in the first reading does not
// leave the second unread. The baseline is laid over the snapshot afterwards, as it replaces
// entries just read, and is then written back with the items it did not know.
bool CRegMonitor::ReadInitialState() {
    const bool snapshotRead = ReadState(Snapshot());
    const bool currentRead = ReadState(Current());
    // Set before the queued changes are replayed, or AcceptOwnChange would only queue them again.
    // The replay comes after the baseline, which would otherwise overwrite what it accepted.
    initialRead_ = true;
    if (!baselineFile_.empty()) {
        LoadBaselineIntoSnapshot();
        StoreBaseline();
    }
    const auto pending = std::move(pendingOwnChanges_);
    pendingOwnChanges_.clear();
    for (const std::string& path : pending) AcceptOwnChange(path);
    return snapshotRead && currentRead;
}

// Ties a stored item to a watch list item by name and by what is watched. If one of the five parts
// changes, the stored entries no longer match and the present state is accepted instead. The
// separator keeps the parts apart: without it "ab" with "c" and "a" with "bc" would give the same
// key.
std::string CRegMonitor::ItemKey(int index) const {
    const CWatchEntry& item = watchList_[index];
    std::string key = item.name;
    for (const std::string* part : {&item.kind, &item.path, &item.detail, &item.file}) {
        key += '\x1f';
        key += *part;
    }
    return key;
}

// Expects a snapshot that was just read: an item without a stored counterpart keeps that reading,
// which accepts the present state of a newly watched item. After a missing or damaged file this
// holds for the whole list.
void CRegMonitor::LoadBaselineIntoSnapshot() {
    std::vector<BaselineItem> items;
    std::string problem;
    const BaselineLoad load = LoadBaseline(baselineFile_, &items, &problem);
    if (load == BaselineLoad::Damaged) {
        ReportOnce("The accepted state of the watched places in \"" + baselineFile_ +
                   "\" could not be read (" + problem +
                   "). It is replaced by the present state of the places.");
    }
    if (load != BaselineLoad::Loaded) return;  // the first start: what is there is accepted
    for (int i = 0; i < watchCount_; ++i) {
        const std::string key = ItemKey(i);
        // The first stored item with this key wins. Its entries replace those just read, so the
        // difference between the two states shows up when Check compares.
        for (const BaselineItem& item : items) {
            if (item.key != key) continue;
            // What changed while the program was not running is asked
            // about at the first check.
            CWatchState& state = snapshot_[i];
            state.count = 0;
            for (const BaselineEntry& entry : item.entries)
                state.Append(entry.name, entry.value, entry.undo);
            break;
        }
    }
}

// Writes the whole snapshot each time, not just the changed entries, so a later save also brings
// in what an earlier one failed to store. Without a file name there is nothing to write, and that
// counts as success.
bool CRegMonitor::StoreBaseline() {
    snapshotChanged_ = false;
    if (baselineFile_.empty() || !watchList_) return true;
    std::vector<BaselineItem> items;
    for (int i = 0; i < watchCount_; ++i) {
        BaselineItem item{ItemKey(i), {}};
        const CWatchState& state = snapshot_[i];
        for (std::uint32_t j = 0; j < state.count; ++j)
            item.entries.push_back(
                {state.entryNames[j], state.entryValues[j], state.entryLines[j]});
        items.push_back(std::move(item));
    }
    std::string problem;
    if (SaveBaseline(baselineFile_, items, &problem)) return true;
    ReportOnce("The accepted state of the watched places cannot be stored in \"" + baselineFile_ +
               "\" (" + problem + ").");
    return false;
}

// Takes one file the program itself wrote or removed into the snapshot. Only the entry for this
// path is copied, so other differences in the same item are still asked about. The loop does not
// stop at the first match, as several items may watch the same folder.
void CRegMonitor::AcceptOwnChange(const std::string& path) {
    if (!watchList_) return;
    if (!initialRead_) {
        pendingOwnChanges_.push_back(path);
        return;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    for (int i = 0; i < watchCount_; ++i) {
        const CWatchEntry& item = watchList_[i];
        std::string entry;
        if (item.kind == kKindDesktopFolder) {
            for (const std::string& place : item.places) {
                // The entry name has to be the one the reading gives, or Find misses it. For
                // "/a/b/x.desktop" the folder is "/a/b"; an item with that single place uses
                // "x.desktop", one with several places uses the full path, which tells equal file
                // names apart.
                if (place == folder) entry = item.places.size() > 1 ? path : name;
            }
        } else if (item.kind == kKindRegKey || item.kind == kKindRegVal) {
            if (store_.DiskPath(item.root, item.path) == folder) entry = name;
        }
        if (entry.empty()) continue;
        // Read into a state of its own, so current_ stays as the last check left it while this
        // entry is looked up.
        CWatchState now;
        ReadItem(i, now);
        CWatchState& accepted = snapshot_[i];
        const int there = now.Find(entry);
        const int known = accepted.Find(entry);
        // The file is gone, so it leaves the snapshot too. If it was never in there, known is -1
        // and Remove does nothing.
        if (there < 0) {
            accepted.Remove(known);
        } else if (known < 0) {
            accepted.Append(entry, now.entryValues[there], now.entryLines[there]);
            if (view_ != nullptr) view_->AddEntryRow(item.name, entry, now.entryValues[there]);
        } else {
            accepted.entryValues[known] = now.entryValues[there];
            accepted.entryLines[known] = now.entryLines[there];
            if (view_ != nullptr) view_->SetEntryValue(item.name, entry, now.entryValues[there]);
        }
        snapshotChanged_ = true;
    }
    if (snapshotChanged_) StoreBaseline();
}

// The undo text of an entry is stored in entryLines, the field that holds the whole line for file
// items. RestoreValue and DeleteEntry take it from there, and the baseline stores it along with
// the value.
void CRegMonitor::ReadPlaceItem(const CWatchEntry& item, CWatchState& state) {
    state.name = item.name;
    state.kind = item.kind;
    PlaceReading reading;
    ReadPlaces(item, &reading);
    state.count = 0;
    for (const PlaceEntry& entry : reading.entries)
        state.Append(entry.name, entry.value, entry.undo);
    for (const std::string& problem : reading.problems) ReportOnce(item.name + ": " + problem);
}

// count is reset only after the file was read, so a file that cannot be read leaves the entries of
// the last good reading in place.
void CRegMonitor::ReadFileItem(const CWatchEntry& item, CWatchState& state) {
    state.name = item.name;
    std::string content;
    if (!ReadTextFile(FileItemPath(item), &content)) return;
    state.count = 0;
    state.kind = kKindFileTx;
    for (const auto& entry : ScanSection(content, item.path, item.detail))
        state.Append(entry.name, entry.value, entry.line);
}

// On true the caller owns *key and has to close it. On false no key is open: a missing key has
// emptied the state, while any other failure has left the former entries in it.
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
    // failures counts errors in a row, since a good value sets it back to 0. A few bad values are
    // thus skipped, while a store that fails at each index ends the loop after 64 tries.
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
        state.Append(name, DataAsText(data));
    }
    store_.CloseKey(key);
    return true;
}

// Each entry is a subkey, and its value is the data the subkey holds under the name item.detail.
// Subkeys that cannot be opened or lack that value are left out without a message.
bool CRegMonitor::ReadSubkeysItem(const CWatchEntry& item, CWatchState& state) {
    KeyHandle key = 0;
    if (!StartRegistryItem(item, state, &key)) return state.count == 0;
    long result = kErrorSuccess;
    std::uint32_t subkeys = 0;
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

// False can come only from the two registry kinds. File and place items give true even after a
// problem, and a kind not named here leaves the state as it was.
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
    for (int i = 0; i < watchCount_ && static_cast<std::size_t>(i) < states.size(); ++i) {
        if (!ReadItem(i, states[i])) complete = false;
    }
    for (auto it = reported_.begin(); it != reported_.end();) {
        // Messages about the baseline file begin with these words and do not come from reading
        // items. Without this exception each pass would forget them, and the next failed save
        // would show the same box again. Changing the wording in ReportOnce's callers means
        // changing it here.
        it = seenProblems_.count(*it) != 0 || it->starts_with("The accepted state")
                 ? std::next(it)
                 : reported_.erase(it);
    }
    return complete;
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

// Walks the entries of current_ only. An entry that has vanished raises no question and stays in
// the snapshot, so if it comes back with the accepted value it is not asked about either. An
// answer that is neither Yes nor No changes nothing, and the next check asks again.
void CRegMonitor::Check() {
    if (!RegistryMonitorEnabled || checkInProgress_ || !watchList_) return;
    // Held through the reading and every question: a tick that arrives while
    // a box is open finds it set and does nothing.
    checkInProgress_ = true;
    ReadState(Current());
    for (int i = 0; i < watchCount_; ++i) {
        const std::string item = watchList_[i].name;
        const bool place = IsPlaceKind(watchList_[i].kind);
        for (std::uint32_t b = 0; b < current_[i].count; ++b) {
            // Copies: the answers below may read the store into the states.
            const std::string entry = current_[i].entryNames[b];
            const std::string value = current_[i].entryValues[b];
            const std::string line = current_[i].entryLines[b];
            // Say "A" is accepted and "B" was refused but could not be undone. While "B" stays,
            // the entry is skipped. If it turns to "C", the mark goes and a question follows; if
            // it returns to "A", the mark goes and the comparison below finds nothing to ask.
            if (const auto kept = kept_.find({item, entry}); kept != kept_.end()) {
                if (kept->second == value) continue;  // refused, could not be undone, unchanged
                kept_.erase(kept);
            }
            const int j = snapshot_[i].Find(entry);
            if (j < 0) {
                const std::string question = NewRecordQuestion(item, entry, ShownValue(value));
                const int answer = AskGuardQuestion(question, item, entry, value);
                if (answer == kAnswerYes) {
                    if (view_ != nullptr) view_->AddEntryRow(item, entry, value);
                    snapshot_[i].Append(entry, value, line);
                    snapshotChanged_ = true;
                } else if (answer == kAnswerNo) {
                    FinishRefusal(question, item, entry, value,
                                  [&] { DeleteEntry(item, entry, false); });
                }
                continue;
            }
            const std::string oldValue = snapshot_[i].entryValues[j];
            if (oldValue == value) {
                // Same value, other bytes around it (comments, say): the undo
                // of a later change puts back what is there now.
                if (place && snapshot_[i].entryLines[j] != line) {
                    snapshot_[i].entryLines[j] = line;
                    snapshotChanged_ = true;
                }
                continue;
            }
            const std::string question = ChangedRecordQuestion(
                item, entry, ShownValue(value), snapshot_[i].entryNames[j], ShownValue(oldValue));
            const int answer = AskGuardQuestion(question, item, entry, value);
            if (answer == kAnswerYes) {
                if (view_ != nullptr) view_->SetEntryValue(item, entry, value);
                snapshot_[i].entryValues[j] = value;
                snapshot_[i].entryLines[j] = line;
                snapshotChanged_ = true;
            } else if (answer == kAnswerNo) {
                FinishRefusal(question, item, entry, value,
                              [&] { RestoreValue(item, entry, oldValue); });
            }
        }
    }
    // One write for the whole pass, after the last question, however many entries were accepted.
    if (snapshotChanged_) StoreBaseline();
    checkInProgress_ = false;
}

// Puts an accepted value back after a refused change. Files and places are handled by their own
// functions, which compare with what was last read; registry items are simply written over.
// Failures go through ShowUndoError, so FinishRefusal learns of them.
void CRegMonitor::RestoreValue(const std::string& item, const std::string& entry,
                               const std::string& oldValue) {
    const int index = FindWatchIndex(item);
    if (index < 0 || watchList_[index].path.empty()) {
        ShowError(std::string(MessageTemplate(kMsgInvalidKeyName)));
        return;
    }
    const CWatchEntry& watched = watchList_[index];
    if (watched.kind == kKindFileTx) {
        RestoreFileLine(index, entry, oldValue);
        return;
    }
    if (IsPlaceKind(watched.kind)) {
        const int at = current_[index].Find(entry);
        const int old = snapshot_[index].Find(entry);
        if (at < 0 || old < 0) return;  // the next check sees what is there
        // Gets both texts: what the last reading found there and what was accepted. If the place
        // no longer matches the first, it is left alone and the next check deals with it.
        const long result = RestorePlaceEntry(watched, current_[index].entryLines[at],
                                              snapshot_[index].entryLines[old]);
        if (result != kErrorSuccess && result != kErrorLineNotAsExpected)
            ShowUndoError(kMsgSetValueFailed, result);
        return;
    }
    // Where the value lives depends on the kind. For entry "E" under path "P" with detail "D", a
    // subkey item writes value "D" in key "P\E", and a value item writes value "E" in key "P". For
    // another kind keyPath stays empty and no key is opened.
    std::string keyPath;
    std::string valueName;
    if (watched.kind == kKindRegKey) {
        if (!IsPlainSubkeyName(entry)) {
            ShowError(std::string(MessageTemplate(kMsgInvalidKeyName)));
            return;
        }
        keyPath = watched.path + "\\" + entry;
        valueName = watched.detail;
    } else if (watched.kind == kKindRegVal) {
        keyPath = watched.path;
        valueName = entry;
    }
    KeyHandle key = 0;
    const long opened = keyPath.empty()
                            ? kErrorFileNotFound
                            : store_.OpenKey(watched.root, keyPath, KeyAccess::Full, &key);
    if (opened != kErrorSuccess) {
        ShowUndoError(kMsgOpenKeyFailed, opened);
        return;
    }
    // The whole old value: it was read whole, however long.
    const long written = store_.SetStringValue(key, valueName, oldValue);
    if (written != kErrorSuccess) ShowUndoError(kMsgSetValueFailed, written);
    store_.CloseKey(key);
}

// Serves two callers' needs. With interactive false it undoes a new entry: it works from current_
// and leaves the snapshot alone, since the entry never got into it. With interactive true it asks
// first, works from snapshot_, and afterwards reads and stores the snapshot again. True means that
// the entry was removed.
bool CRegMonitor::DeleteEntry(const std::string& item, const std::string& entry, bool interactive) {
    if (interactive &&
        Ask(std::string(MessageTemplate(kMsgDeleteValue)), PromptIcon::Question) != kAnswerYes)
        return false;
    const int index = FindWatchIndex(item);
    if (index < 0 || watchList_[index].path.empty()) {
        ShowError(std::string(MessageTemplate(kMsgInvalidKeyName)));
        return false;
    }
    const CWatchEntry& watched = watchList_[index];
    if (watched.kind == kKindFileTx) {
        if (!DeleteFileLine(index, entry, interactive)) return false;
        if (interactive) {
            ReadState(Snapshot());
            StoreBaseline();
        }
        return true;
    }
    if (IsPlaceKind(watched.kind)) {
        // Undoing a new entry removes what the question showed; an
        // interactive delete removes what the tree shows.
        const CWatchState& known = interactive ? snapshot_[index] : current_[index];
        const int at = known.Find(entry);
        const long result =
            at < 0 ? kErrorLineNotAsExpected : UndoNewPlaceEntry(watched, known.entryLines[at]);
        // The entry is no longer what the question showed, so nothing is removed and nothing is
        // reported; the next check asks about its new state. In an interactive delete the user
        // waits for a result, so the same case is reported below as not found.
        if (result == kErrorLineNotAsExpected && !interactive) return false;
        if (result != kErrorSuccess) {
            ShowUndoError(kMsgDeleteValueFailed,
                          result == kErrorLineNotAsExpected ? kErrorFileNotFound : result);
            return false;
        }
        if (interactive) {
            ReadState(Snapshot());
            snapshotChanged_ = true;
            StoreBaseline();
        }
        return true;
    }
    if (watched.kind == kKindRegKey && !IsPlainSubkeyName(entry)) {
        ShowError(std::string(MessageTemplate(kMsgInvalidKeyName)));
        return false;
    }
    KeyHandle key = 0;
    const long opened = watched.root == kNoRoot
                            ? kErrorFileNotFound
                            : store_.OpenKey(watched.root, watched.path, KeyAccess::Full, &key);
    if (opened != kErrorSuccess) {
        ShowUndoError(kMsgOpenKeyFailed, opened);
        return false;
    }
    bool deleted = false;
    if (watched.kind == kKindRegKey) {
        const long result = store_.DeleteSubkey(key, entry);
        if (result != kErrorSuccess) ShowUndoError(kMsgDeleteKeyFailed, result);
        deleted = result == kErrorSuccess;
    } else if (watched.kind == kKindRegVal) {
        const long result = store_.DeleteValue(key, entry);
        if (result != kErrorSuccess) ShowUndoError(kMsgDeleteValueFailed, result);
        deleted = result == kErrorSuccess;
    }
    // Every other difference in the store enters the snapshot with this
    // reading, without a question.
    if (deleted && interactive) ReadState(Snapshot());
    store_.CloseKey(key);
    if (deleted && interactive) StoreBaseline();
    return deleted;
}

// Finds the line through its entry name, which is split into prefix and number, and passes on the
// expected line so that only that text is replaced. A null replacement removes the line. A name
// that cannot be split counts as not found, and the file is not touched.
long CRegMonitor::RewriteFileEntry(const CWatchEntry& item, const std::string& entry,
                                   const std::string& expectedLine,
                                   const std::string* replacement) {
    std::string prefix;
    int number = 0;
    if (!ParseSectionEntryName(entry, &prefix, &number)) return kErrorFileNotFound;
    return RewriteSectionLine(FileItemPath(item), item.path, prefix, number, expectedLine,
                              replacement);
}

void CRegMonitor::RestoreFileLine(int index, const std::string& entry,
                                  const std::string& oldValue) {
    const CWatchState& current = current_[index];
    const int at = current.Find(entry);
    if (at < 0) return;  // not in the file as last read: the next check sees what is there
    // The old line keeps what stood before its value (prefix and '=');
    // without a known old line, "<prefix>=" leads the value.
    const CWatchState& snapshot = snapshot_[index];
    const int old = snapshot.Find(entry);
    std::string head;
    if (old >= 0) {
        const std::string& line = snapshot.entryLines[old];
        // Relies on the value being the tail of its line: for "run=old.exe" with value "old.exe",
        // 11 - 7 = 4 bytes remain, which is "run=". With the snapshot's own value put behind it,
        // the accepted line comes back byte for byte.
        head = line.substr(0, line.size() - snapshot.entryValues[old].size());
    } else {
        std::string prefix;
        int number = 0;
        if (ParseSectionEntryName(entry, &prefix, &number)) head = prefix + "=";
    }
    const std::string replacement = head + oldValue;
    const long result =
        RewriteFileEntry(watchList_[index], entry, current.entryLines[at], &replacement);
    // A line that changed again meanwhile is left alone: the next check asks
    // about it as it is then.
    if (result != kErrorSuccess && result != kErrorLineNotAsExpected)
        ShowUndoError(kMsgSetValueFailed, result);
}

// An entry missing from the chosen state is treated like a line that has changed: nothing is
// written, and only an interactive delete reports it, as not found.
bool CRegMonitor::DeleteFileLine(int index, const std::string& entry, bool interactive) {
    // Undoing a new line removes the line the question showed; an
    // interactive delete removes the line the tree shows.
    const CWatchState& known = interactive ? snapshot_[index] : current_[index];
    const int at = known.Find(entry);
    const long result =
        at < 0 ? kErrorLineNotAsExpected
               : RewriteFileEntry(watchList_[index], entry, known.entryLines[at], nullptr);
    if (result == kErrorSuccess) return true;
    if (result != kErrorLineNotAsExpected)
        ShowUndoError(kMsgDeleteValueFailed, result);
    else if (interactive)
        ShowUndoError(kMsgDeleteValueFailed, kErrorFileNotFound);
    return false;
}

}  // namespace vellox
