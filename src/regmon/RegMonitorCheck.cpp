// The check: the current state against the accepted one, one question for
// the differences of each file (none for what a package installed), and the
// accepted state kept in the baseline file.
#include <stdlib.h>

#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/ProfileNames.h"
#include "regmon/ChangeQuestion.h"
#include "regmon/GuardBaseline.h"
#include "regmon/PackageChanges.h"
#include "regmon/RegMonitor.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/SectionFile.h"
#include "regmon/StartupPlaces.h"

namespace vellox {

using namespace regmon;

int CRegMonitor::AskGuardQuestion(const std::string& question, const std::string& item,
                                  const std::string& entry, const std::string& value) {
    const int answer = prompter_.AskRequired(question, profile::kAppTitle, PromptIcon::Information);
    if (answer == kAnswerYes && sink_) sink_({question, item, entry, value, true, "Yes"});
    return answer;
}

void CRegMonitor::RefuseChanges(int index, const std::string& question, const FileChanges& group) {
    const std::string item = watchList_[index].name;
    quietUndo_ = true;
    std::string reasons;
    std::string messages;
    // A link that goes or points back takes what its target says with it.
    bool linkUndone = false;
    for (const EntryChange& change : group.changes)
        linkUndone = linkUndone || (change.tag == 'K' && change.line != change.oldLine);
    for (const EntryChange& change : group.changes) {
        undoError_ = 0;
        undoMessage_.clear();
        if (IsTargetChange(change)) {
            if (linkUndone) continue;
            // What changed is the file the link points to, outside the place.
            undoError_ = kErrorInvalidParameter;
        } else if (change.kind == ChangeKind::New) {
            DeleteEntry(item, change.entry, false);
        } else if (change.kind == ChangeKind::Changed) {
            RestoreValue(item, change.entry, change.oldValue);
        } else if (const long result = PutBackPlaceEntry(watchList_[index], change.oldLine);
                   result != kErrorSuccess && result != kErrorLineNotAsExpected) {
            undoError_ = result;
            undoMessage_ = ErrorText(kMsgSetValueFailed, result);
        }
        if (undoError_ == 0) continue;
        // Refused by the system: said, and the unchanged entry is asked
        // about again once its undo can be done (or when it changes).
        const std::string reason =
            IsTargetChange(change) ? std::string(kTargetChangeReason) : UndoErrorReason(undoError_);
        const std::string kept =
            change.kind == ChangeKind::Removed ? std::string(kRemovedMark) : change.value;
        kept_[{item, change.entry}] = kept;
        if (UndoPossibleNow(index, change.entry)) keptUntilChanged_.insert({item, change.entry});
        if (reasons.find(reason) == std::string::npos)
            reasons += (reasons.empty() ? "" : "; ") + reason;
        if (messages.empty()) messages = undoMessage_;
        if (view_ != nullptr)
            view_->ShowKeptEntry(item, change.entry,
                                 change.kind == ChangeKind::Removed ? "(removed)" : kept);
    }
    quietUndo_ = false;
    std::string outcome = "No";
    if (!reasons.empty()) {
        outcome = "No (kept: " + reasons + ")";
        ShowError((messages.empty() ? "" : messages + "\n\n") + item + ": " + group.file + "\n" +
                  "The change could not be undone: " + reasons +
                  ". It is kept but not accepted; it is asked about again once it can be "
                  "undone, or when it changes.");
    }
    const EntryChange& first = group.changes.front();
    if (sink_) sink_({question, item, first.entry, first.value, false, outcome});
}

std::string CRegMonitor::ItemKey(int index) const {
    const CWatchEntry& item = watchList_[index];
    std::string key = item.name;
    for (const std::string* part : {&item.kind, &item.path, &item.detail, &item.file}) {
        key += '\x1f';
        key += *part;
    }
    // Unit folders came to be read for more lines (the environment, the
    // targets of links): a state stored by an earlier reading is taken as
    // the places stand, rather than asking about every line it lacks.
    if (item.kind == kKindUnitFolder)
        key +=
            "\x1f"
            "2";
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

std::vector<FileChanges> CRegMonitor::CollectChanges(int index) {
    const CWatchEntry& watched = watchList_[index];
    const bool place = IsPlaceKind(watched.kind);
    CWatchState& now = current_[index];
    CWatchState& accepted = snapshot_[index];
    // Entries mostly stand where they stood: each is looked for at the
    // place after the last one found, and only one found elsewhere builds
    // the index of names. Either way a check costs the same for every line.
    std::unordered_map<std::string_view, int> acceptedAt;
    const auto findAccepted = [&](const std::string& name, std::uint32_t* next) -> int {
        if (*next < accepted.count && accepted.entryNames[*next] == name) return int((*next)++);
        if (acceptedAt.empty()) {
            for (std::uint32_t j = accepted.count; j-- > 0;)
                acceptedAt[accepted.entryNames[j]] = int(j);
        }
        const auto found = acceptedAt.find(name);
        if (found == acceptedAt.end()) return -1;
        *next = std::uint32_t(found->second) + 1;
        return found->second;
    };
    std::vector<bool> matched(accepted.count, false);
    std::uint32_t next = 0;
    std::vector<FileChanges> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    const auto add = [&](EntryChange change) {
        // A registry value is a question of its own; a file's entries share one.
        const std::string file =
            place
                ? PlaceEntryFile(change.kind == ChangeKind::Removed ? change.oldLine : change.line,
                                 change.entry)
            : watched.kind == kKindFileTx ? FileItemPath(watched)
                                          : change.entry;
        auto [at, fresh] = groupOf.try_emplace(file, groups.size());
        if (fresh) {
            const bool registry = !place && watched.kind != kKindFileTx;
            std::string path;
            if (registry) {
                // A value is a link in the key's folder; a subkey's value, a line of its file.
                const std::string folder = store_.DiskPath(watched.root, watched.path);
                if (!folder.empty())
                    path =
                        folder + "/" + file +
                        (watched.kind == kKindRegKey ? " (its " + watched.detail + " line)" : "");
            }
            groups.push_back({file, registry, {}, path});
        }
        groups[at->second].changes.push_back(std::move(change));
    };
    for (std::uint32_t b = 0; b < now.count; ++b) {
        const std::string& entry = now.entryNames[b];
        const std::string& value = now.entryValues[b];
        // Refused, could not be undone and unchanged: put again once it can be.
        if (!kept_.empty() && !AskKeptAgain(index, entry, value)) {
            if (const int j = findAccepted(entry, &next); j >= 0) matched[j] = true;
            continue;
        }
        const int j = findAccepted(entry, &next);
        const char tag = place ? PlaceEntryTag(now.entryLines[b]) : 0;
        if (j < 0) {
            add({ChangeKind::New, entry, value, now.entryLines[b], {}, {}, tag});
            continue;
        }
        matched[j] = true;
        if (accepted.entryValues[j] == value) {
            // Same value, other bytes around it (comments, say): the undo
            // of a later change puts back what is there now.
            if (place && accepted.entryLines[j] != now.entryLines[b]) {
                accepted.entryLines[j] = now.entryLines[b];
                snapshotChanged_ = true;
            }
            continue;
        }
        add({ChangeKind::Changed, entry, value, now.entryLines[b], accepted.entryValues[j],
             accepted.entryLines[j], tag});
    }
    if (!place) return groups;
    // A file or link that went away (a mask link, an override, an entry)
    // can turn something on again: asked about too.
    for (std::uint32_t j = 0; j < accepted.count; ++j) {
        if (matched[j]) continue;
        const char tag = PlaceEntryTag(accepted.entryLines[j]);
        if (tag != 'D' && tag != 'K') continue;
        if (!kept_.empty() &&
            !AskKeptAgain(index, accepted.entryNames[j], std::string(kRemovedMark)))
            continue;
        add({ChangeKind::Removed,
             accepted.entryNames[j],
             {},
             {},
             accepted.entryValues[j],
             accepted.entryLines[j],
             tag});
    }
    return groups;
}

void CRegMonitor::AcceptChanges(int index, const FileChanges& group) {
    const std::string& item = watchList_[index].name;
    CWatchState& accepted = snapshot_[index];
    for (const EntryChange& change : group.changes) {
        if (change.kind == ChangeKind::New) {
            if (view_ != nullptr) view_->AddEntryRow(item, change.entry, change.value);
            accepted.Append(change.entry, change.value, change.line);
        } else if (const int j = accepted.Find(change.entry); j >= 0) {
            if (change.kind == ChangeKind::Removed) {
                accepted.Remove(j);
                if (view_ != nullptr) view_->RemoveEntryRow(item, change.entry);
                continue;
            }
            if (view_ != nullptr) view_->SetEntryValue(item, change.entry, change.value);
            accepted.entryValues[j] = change.value;
            accepted.entryLines[j] = change.line;
        }
    }
    snapshotChanged_ = true;
}

// The package that made every change of `group` with the content it
// shipped; empty when the group is anything else.
std::string CRegMonitor::PackageOfChanges(int index, const FileChanges& group) const {
    if (!IsPlaceKind(watchList_[index].kind) || group.file.empty()) return {};
    bool removal = false;
    bool removalOnly = true;
    bool link = false;
    for (const EntryChange& change : group.changes) {
        removal = removal || change.kind == ChangeKind::Removed;
        removalOnly = removalOnly && change.kind == ChangeKind::Removed;
        link = link || change.tag == 'K' || change.tag == 'T';
    }
    // Maintainer scripts link units and remove files while dpkg runs; the
    // same at any other time is someone else's doing.
    if ((removal || link) && !packageRunSeen_) return {};
    if (removal) return removalOnly ? std::string(kRemovedByPackages) : std::string{};
    if (!link) return PackageOfFile(group.file);
    // A link counts by the package file it points to.
    char* target = ::realpath(group.file.c_str(), nullptr);
    if (target == nullptr) return {};
    const std::string resolved = target;
    std::free(target);
    return PackageOfFile(resolved);
}

bool CRegMonitor::AcceptPackageChanges(int index, const FileChanges& group) {
    const std::string package = PackageOfChanges(index, group);
    if (package.empty()) return false;
    const std::string item = watchList_[index].name;
    const EntryChange& first = group.changes.front();
    // Lines are entries by their text: a file that was there is upgraded
    // even when every line of it reads as new.
    const CWatchState& accepted = snapshot_[index];
    bool known = false;
    for (std::uint32_t j = 0; j < accepted.count && !known; ++j)
        known = PlaceEntryFile(accepted.entryLines[j], accepted.entryNames[j]) == group.file;
    AcceptChanges(index, group);
    const bool removed = package == kRemovedByPackages;
    const std::string who = removed ? "" : package;
    const std::string action = removed ? "" : PackageAction(group, known);
    if (sink_)
        sink_({PackageChangeRecord(item, group.file, who, action), item, first.entry, first.value,
               true, removed ? "Yes (" + package + ")" : "Yes (package " + package + ")",
               PackageChangeLine(item, group.file, who, action)});
    return true;
}

void CRegMonitor::SettleFileChanges(int index, const FileChanges& group, QuestionCount count) {
    const std::string item = watchList_[index].name;
    const EntryChange& first = group.changes.front();
    const std::string question = FileChangeQuestion(item, group, count);
    const int answer = AskGuardQuestion(question, item, first.entry, first.value);
    if (answer == kAnswerYes) {
        AcceptChanges(index, group);
    } else if (answer == kAnswerNo) {
        RefuseChanges(index, question, group);
    }
}

void CRegMonitor::Check() {
    // Before the first reading has ended there is no accepted state to
    // compare with.
    if (!RegistryMonitorEnabled || checkInProgress_ || !watchList_ || !initialRead_) return;
    // While dpkg installs, its files are half written: they are looked at
    // once it is done.
    if (PackageManagerBusy()) {
        packageRunSeen_ = true;
        return;
    }
    // Held through the reading and every question: a tick that arrives while
    // a box is open finds it set and does nothing.
    checkInProgress_ = true;
    ReadState(Current());
    // A place that appeared is most often told by an event in its parent;
    // every tenth check looks for the others, so an idle guard costs no more.
    if (placesMayHaveMoved_ || ++checksSinceWatching_ >= 10) {
        WatchPlaceEvents();
        placesMayHaveMoved_ = false;
        checksSinceWatching_ = 0;
    }
    // What a package did is taken at once; the rest are counted and put in turn.
    std::vector<std::pair<int, FileChanges>> questions;
    for (int i = 0; i < watchCount_; ++i) {
        for (FileChanges& group : CollectChanges(i)) {
            if (!AcceptPackageChanges(i, group)) questions.emplace_back(i, std::move(group));
        }
    }
    std::vector<std::string> waiting;
    for (const auto& [i, group] : questions)
        waiting.push_back(PendingQuestionLine(watchList_[i].name, group));
    for (std::size_t k = 0; k < questions.size(); ++k) {
        if (view_ != nullptr) view_->ShowPendingQuestions(waiting, k);
        SettleFileChanges(questions[k].first, questions[k].second, {k + 1, questions.size()});
    }
    if (view_ != nullptr && !questions.empty()) view_->ShowPendingQuestions({}, 0);
    if (snapshotChanged_) StoreBaseline();
    packageRunSeen_ = false;
    checkInProgress_ = false;
}

}  // namespace vellox
