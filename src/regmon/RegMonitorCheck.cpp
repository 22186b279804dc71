// The check: the current state against the accepted one, a question for
// every difference, and the accepted state kept in the baseline file.
#include <utility>

#include "platform/ProfileNames.h"
#include "regmon/GuardBaseline.h"
#include "regmon/RegMonitor.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

using namespace regmon;

int CRegMonitor::AskGuardQuestion(const std::string& question, const std::string& item,
                                  const std::string& entry, const std::string& value) {
    const int answer = prompter_.AskRequired(question, profile::kAppTitle, PromptIcon::Information);
    if (answer == kAnswerYes && sink_) sink_({question, item, entry, value, true, "Yes"});
    return answer;
}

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
        // Refused by the system: said, and the unchanged entry is asked
        // about again once its undo can be done (or when it changes).
        const std::string reason = UndoErrorReason(undoError_);
        outcome = "No (kept: " + reason + ")";
        kept_[{item, entry}] = value;
        const int index = FindWatchIndex(item);
        if (index >= 0 && UndoPossibleNow(index, entry)) keptUntilChanged_.insert({item, entry});
        ShowError(undoMessage_ + "\n\n" + item + ": " + entry + "\n" +
                  "The change could not be undone: " + reason +
                  ". It is kept but not accepted; it is asked about again once it can be "
                  "undone, or when it changes.");
        if (view_ != nullptr) view_->ShowKeptEntry(item, entry, value);
    }
    if (sink_) sink_({question, item, entry, value, false, outcome});
}

std::string CRegMonitor::ItemKey(int index) const {
    const CWatchEntry& item = watchList_[index];
    std::string key = item.name;
    for (const std::string* part : {&item.kind, &item.path, &item.detail, &item.file}) {
        key += '\x1f';
        key += *part;
    }
    return key;
}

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
                if (place == folder) entry = item.places.size() > 1 ? path : name;
            }
        } else if (item.kind == kKindRegKey || item.kind == kKindRegVal) {
            if (store_.DiskPath(item.root, item.path) == folder) entry = name;
        }
        if (entry.empty()) continue;
        CWatchState now;
        ReadItem(i, now);
        CWatchState& accepted = snapshot_[i];
        const int there = now.Find(entry);
        const int known = accepted.Find(entry);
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

void CRegMonitor::Check() {
    // Before the first reading has ended there is no accepted state to
    // compare with.
    if (!RegistryMonitorEnabled || checkInProgress_ || !watchList_ || !initialRead_) return;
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
            // Refused, could not be undone and unchanged: put again once it can be.
            if (!AskKeptAgain(i, entry, value)) continue;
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
    if (snapshotChanged_) StoreBaseline();
    checkInProgress_ = false;
}

}  // namespace vellox
