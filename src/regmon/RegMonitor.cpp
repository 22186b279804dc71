#include "regmon/RegMonitor.h"

#include <new>
#include <utility>

#include "platform/ProfileNames.h"
#include "regmon/DefaultWatchList.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/SectionFile.h"

namespace vellox {

using namespace regmon;

std::atomic<bool> RegistryMonitorEnabled{true};

namespace {

// A value's data as text: the bytes up to the first zero byte.
std::string DataAsText(const std::string& data) { return data.substr(0, data.find('\0')); }

// A subkey name that names exactly one subkey of the watched key: no path
// separator and no way up or out.
bool IsPlainSubkeyName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string::npos;
}

std::string JoinKeyPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "\\" + name;
}

// The key named by a registry item's data, for messages.
std::string KeyNameOfValue(const CWatchEntry& item, const std::string& data) {
    if (item.kind == kKindRegKey) return data.substr(0, data.find(';'));
    return data;
}

}  // namespace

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

int CWatchState::Find(const std::string& entryName) const {
    for (std::uint32_t j = 0; j < count; ++j) {
        if (entryNames[j] == entryName) return static_cast<int>(j);
    }
    return -1;
}

CRegMonitor::CRegMonitor(KeyStore& store, Prompter& prompter, std::string windowsDirectory)
    : store_(store), prompter_(prompter), windowsDirectory_(std::move(windowsDirectory)) {
    snapshot_.reset(new (std::nothrow) CWatchState[kMaxWatchItems]);
    current_.reset(new (std::nothrow) CWatchState[kMaxWatchItems]);
    watchList_.reset(new (std::nothrow) CWatchEntry[kMaxWatchItems]);
    if (!snapshot_ || !current_ || !watchList_) {
        ShowError(std::string(MessageTemplate(kMsgNoMemory)));
        snapshot_.reset();
        current_.reset();
        watchList_.reset();
        return;
    }
    LoadWatchList();
}

CRegMonitor::~CRegMonitor() = default;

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

int CRegMonitor::Ask(const std::string& text, PromptIcon icon) {
    return prompter_.Show(text, profile::kAppTitle, PromptButtons::YesNo, icon);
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
    }
    if (result != kErrorSuccess) {
        ShowError(kMsgOpenKeyFailed, result);
        return false;
    }

    bool complete = true;
    std::string name;
    std::string data;
    for (std::uint32_t index = 0; watchCount_ < kMaxWatchItems; ++index) {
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
        if (item.kind == kKindRegVal || item.kind == kKindRegKey) {
            KeyHandle key = 0;
            const long opened = item.root == kNoRoot
                                    ? kErrorInvalidParameter
                                    : store_.OpenKey(item.root, item.path, KeyAccess::Full, &key);
            if (opened != kErrorSuccess) {
                // A place that does not exist is simply not watched; a name
                // that cannot be a key, or a key that cannot be read, is
                // worth telling, since the user believes it guarded.
                if (opened != kErrorFileNotFound) {
                    ShowError(std::string(MessageTemplate(kMsgInvalidKeyName)) + ".\n" +
                              KeyNameOfValue(item, data));
                }
                continue;
            }
            store_.CloseKey(key);
        }
        watchList_[watchCount_++] = std::move(item);
    }
    store_.CloseKey(list);
    return complete;
}

bool CRegMonitor::ReadInitialState() {
    const bool snapshotRead = ReadState(Snapshot());
    const bool currentRead = ReadState(Current());
    return snapshotRead && currentRead;
}

void CRegMonitor::ReadFileItem(const CWatchEntry& item, CWatchState& state) {
    state.name = item.name;
    std::string content;
    if (!ReadTextFile(FileItemPath(item), &content)) return;
    state.count = 0;
    state.kind = kKindFileTx;
    for (const auto& entry : ScanSection(content, item.path, item.detail))
        state.Append(entry.name, entry.value, entry.line);
}

bool CRegMonitor::StartRegistryItem(const CWatchEntry& item, CWatchState& state, KeyHandle* key) {
    state.name = item.name;
    const long result = store_.OpenKey(item.root, item.path, KeyAccess::Full, key);
    if (result != kErrorSuccess) {
        ShowError(kMsgOpenKeyFailed, result);
        return false;
    }
    state.count = 0;
    return true;
}

bool CRegMonitor::ReadValuesItem(const CWatchEntry& item, CWatchState& state) {
    KeyHandle key = 0;
    if (!StartRegistryItem(item, state, &key)) return false;
    long result = kErrorSuccess;
    std::string name;
    std::string data;
    for (std::uint32_t index = 0;; ++index) {
        result = store_.EnumValue(key, index, &name, &data);
        if (result == kErrorNoMoreItems) break;
        if (result != kErrorSuccess) {
            ShowError(kMsgEnumValueFailed, result);
            store_.CloseKey(key);
            return false;
        }
        state.Append(name, DataAsText(data));
    }
    store_.CloseKey(key);
    return true;
}

bool CRegMonitor::ReadSubkeysItem(const CWatchEntry& item, CWatchState& state) {
    KeyHandle key = 0;
    if (!StartRegistryItem(item, state, &key)) return false;
    long result = kErrorSuccess;
    std::uint32_t subkeys = 0;
    result = store_.QuerySubkeyCount(key, &subkeys);
    if (result != kErrorSuccess) {
        ShowError(kMsgQueryInfoKeyFailed, result);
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
        if (store_.QueryValue(child, item.detail, &data) == kErrorSuccess)
            state.Append(subkey, DataAsText(data));
        store_.CloseKey(child);
    }
    store_.CloseKey(key);
    return true;
}

bool CRegMonitor::ReadState(std::span<CWatchState> states) {
    for (int i = 0; i < watchCount_ && static_cast<std::size_t>(i) < states.size(); ++i) {
        const CWatchEntry& item = watchList_[i];
        CWatchState& state = states[i];
        if (item.kind == kKindFileTx) {
            ReadFileItem(item, state);
        } else if (item.kind == kKindRegVal) {
            if (!ReadValuesItem(item, state)) return false;
        } else if (item.kind == kKindRegKey) {
            if (!ReadSubkeysItem(item, state)) return false;
        }
    }
    return true;
}

int CRegMonitor::FindWatchIndex(const std::string& name) const {
    for (int i = 0; i < watchCount_; ++i) {
        if (watchList_[i].name == name) return i;
    }
    return -1;
}

CWatchEntry CRegMonitor::FindWatchEntry(const std::string& name) const {
    const int index = FindWatchIndex(name);
    return index < 0 ? CWatchEntry{} : watchList_[index];
}

void CRegMonitor::Check() {
    if (!RegistryMonitorEnabled || checkInProgress_ || !watchList_) return;
    // Held through the reading and every question: a tick that arrives while
    // a box is open finds it set and does nothing.
    checkInProgress_ = true;
    ReadState(Current());
    for (int i = 0; i < watchCount_; ++i) {
        const std::string item = watchList_[i].name;
        for (std::uint32_t b = 0; b < current_[i].count; ++b) {
            // Copies: the answers below may read the store into the states.
            const std::string entry = current_[i].entryNames[b];
            const std::string value = current_[i].entryValues[b];
            const std::string line = current_[i].entryLines[b];
            const int j = snapshot_[i].Find(entry);
            if (j < 0) {
                if (Ask(NewRecordQuestion(item, entry, value), PromptIcon::Information) ==
                    kAnswerYes) {
                    if (view_ != nullptr) view_->AddEntryRow(item, entry, value);
                    snapshot_[i].Append(entry, value, line);
                } else {
                    DeleteEntry(item, entry, false);
                }
                continue;
            }
            const std::string oldValue = snapshot_[i].entryValues[j];
            if (oldValue == value) continue;
            const std::string question =
                ChangedRecordQuestion(item, entry, value, snapshot_[i].entryNames[j], oldValue);
            if (Ask(question, PromptIcon::Information) == kAnswerYes) {
                if (view_ != nullptr) view_->SetEntryValue(item, entry, value);
                snapshot_[i].entryValues[j] = value;
                snapshot_[i].entryLines[j] = line;
            } else {
                RestoreValue(item, entry, oldValue);
            }
        }
    }
    checkInProgress_ = false;
}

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
        ShowError(kMsgOpenKeyFailed, opened);
        return;
    }
    const long written = store_.SetStringValue(key, valueName, oldValue.substr(0, kMaxValueData));
    if (written != kErrorSuccess) ShowError(kMsgSetValueFailed, written);
    store_.CloseKey(key);
}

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
        if (interactive) ReadState(Snapshot());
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
        ShowError(kMsgOpenKeyFailed, opened);
        return false;
    }
    bool deleted = false;
    if (watched.kind == kKindRegKey) {
        const long result = store_.DeleteSubkey(key, entry);
        if (result != kErrorSuccess) ShowError(kMsgDeleteKeyFailed, result);
        deleted = result == kErrorSuccess;
    } else if (watched.kind == kKindRegVal) {
        const long result = store_.DeleteValue(key, entry);
        if (result != kErrorSuccess) ShowError(kMsgDeleteValueFailed, result);
        deleted = result == kErrorSuccess;
    }
    // Every other difference in the store enters the snapshot with this
    // reading, without a question.
    if (deleted && interactive) ReadState(Snapshot());
    store_.CloseKey(key);
    return deleted;
}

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
        ShowError(kMsgSetValueFailed, result);
}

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
        ShowError(kMsgDeleteValueFailed, result);
    else if (interactive)
        ShowError(kMsgDeleteValueFailed, kErrorFileNotFound);
    return false;
}

}  // namespace vellox
