// Undoing what the user refused, and deleting the entries the page picks:
// registry values and subkeys, section-file lines, entries of places.
#include <optional>

#include "platform/OwnerRights.h"
#include "platform/ProfileNames.h"
#include "regmon/EntryFiles.h"
#include "regmon/RegMonitor.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/SectionFile.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

using namespace regmon;

namespace {

// A subkey name that names exactly one subkey of the watched key: no path
// separator and no way up or out.
bool IsPlainSubkeyName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string::npos;
}

// A key kept in a tree another user controls is changed with that user's
// rights (a root guard then leaves nothing of root's there); false when
// nobody but root is in sole control of a tree others may change.
bool TakeKeyRights(const KeyStore& store, const CWatchEntry& item,
                   std::optional<OwnerRights>* rights) {
    const std::string disk = store.DiskPath(item.root, item.path);
    if (disk.empty()) return true;  // not kept in files
    rights->emplace(disk);
    return (*rights)->Safe();
}

}  // namespace

void CRegMonitor::ShowUndoError(int messageId, long code) {
    undoError_ = code;
    // The guard's own refusals (not the file read, a place others may
    // change) are refusals to the user: their number is that of access denied.
    const long shown = code < 0 ? kErrorAccessDenied : code;
    if (quietUndo_) {
        undoMessage_ = ErrorText(static_cast<MessageId>(messageId), shown);
        return;
    }
    ShowError(messageId, shown);
}

int CRegMonitor::Ask(const std::string& text, PromptIcon icon) {
    return prompter_.Show(text, profile::kAppTitle, PromptButtons::YesNo, icon);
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
    if (IsPlaceKind(watched.kind)) {
        const int at = current_[index].Find(entry);
        const int old = snapshot_[index].Find(entry);
        if (at < 0 || old < 0) return;  // the next check sees what is there
        const long result = RestorePlaceEntry(watched, current_[index].entryLines[at],
                                              snapshot_[index].entryLines[old]);
        if (result != kErrorSuccess && result != kErrorLineNotAsExpected)
            ShowUndoError(kMsgSetValueFailed, result);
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
    std::optional<OwnerRights> rights;
    if (!TakeKeyRights(store_, watched, &rights)) {
        ShowUndoError(kMsgSetValueFailed, kErrorPlaceNotSafe);
        return;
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

bool CRegMonitor::UndoPossibleNow(int index, const std::string& entry) const {
    const CWatchEntry& item = watchList_[index];
    if (IsPlaceKind(item.kind)) {
        // An entry that went away is undone by putting back what was accepted.
        const int at = current_[index].Find(entry);
        if (at >= 0) return PlaceEntryCanChange(item, current_[index].entryLines[at]);
        const int was = snapshot_[index].Find(entry);
        return was >= 0 && PlaceEntryCanChange(item, snapshot_[index].entryLines[was]);
    }
    if (item.kind == kKindFileTx) return EntryCanChange(SplitEntryPath(FileItemPath(item)), true);
    const std::string folder = store_.DiskPath(item.root, item.path);
    return !folder.empty() && EntryCanChange({folder, {}}, false);
}

bool CRegMonitor::AskKeptAgain(int index, const std::string& entry, const std::string& value) {
    const std::pair<std::string, std::string> key{watchList_[index].name, entry};
    const auto kept = kept_.find(key);
    if (kept == kept_.end()) return true;
    if (kept->second == value &&
        (keptUntilChanged_.count(key) != 0 || !UndoPossibleNow(index, entry)))
        return false;
    kept_.erase(kept);
    keptUntilChanged_.erase(key);
    // Asked about again: its row no longer says kept, but what was accepted.
    if (view_ != nullptr) {
        const CWatchState& accepted = snapshot_[index];
        if (const int j = accepted.Find(entry); j >= 0)
            view_->SetEntryValue(key.first, entry, accepted.entryValues[j]);
        else
            view_->RemoveEntryRow(key.first, entry);
    }
    return true;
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
        if (interactive) {
            ReadState(Snapshot());
            StoreBaseline();
        }
        return true;
    }
    if (IsPlaceKind(watched.kind)) {
        // Undoing a new entry removes what the question showed; an
        // interactive delete removes what the tree shows, as the place holds
        // it now (the file read afresh must still read as the tree shows).
        CWatchState fresh;
        if (interactive) ReadItem(index, fresh);
        const CWatchState& known = interactive ? fresh : current_[index];
        int at = known.Find(entry);
        if (interactive && at >= 0) {
            const int shown = snapshot_[index].Find(entry);
            if (shown < 0 || snapshot_[index].entryValues[shown] != fresh.entryValues[at]) at = -1;
        }
        const long result =
            at < 0 ? kErrorLineNotAsExpected : UndoNewPlaceEntry(watched, known.entryLines[at]);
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
    std::optional<OwnerRights> rights;
    if (!TakeKeyRights(store_, watched, &rights)) {
        ShowUndoError(kMsgDeleteValueFailed, kErrorPlaceNotSafe);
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
        ShowUndoError(kMsgSetValueFailed, result);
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
        ShowUndoError(kMsgDeleteValueFailed, result);
    else if (interactive)
        ShowUndoError(kMsgDeleteValueFailed, kErrorFileNotFound);
    return false;
}

}  // namespace vellox
