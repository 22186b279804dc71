#pragma once
// The registry monitor: a snapshot of the watched autostart places, the
// periodic check against it, and the undo of changes the user refuses.
// It runs on the user-interface thread. The Registry page owns it and:
//  - reads the switch (ReadRegistryMonitorSwitch), then ReadInitialState();
//  - builds its tree from Snapshot(): one group per state (name; kind
//    "FILE_TX" or not), entries 0..count-1 (entryNames, entryValues);
//  - calls SetView(page) so accepted answers reach AddEntryRow and
//    SetEntryValue, and Check() on every timer tick (a tick during a
//    question finds CheckInProgress() set and does nothing);
//  - deletes a selected entry with DeleteEntry(item, entry, true) and
//    removes the row when that returns true.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/KeyStore.h"
#include "platform/Prompter.h"
#include "platform/WindowsDirectory.h"
#include "regmon/ChangeQuestion.h"
#include "regmon/WatchList.h"

namespace vellox {

class PlaceEvents;

// The default list alone fills more than the 30 items of the first
// versions; this leaves room for the user's own.
inline constexpr int kMaxWatchItems = 128;

// The state of one watched item at one reading. Entries 0 to count-1 are
// valid, in reading order; the vectors only grow, so their strings are
// reused from reading to reading and an item may have any number of entries.
struct CWatchState {
    std::uint32_t count = 0;
    std::string name;  // the item name
    std::string kind;  // "FILE_TX" for a file item, empty for registry items
    std::vector<std::string> entryNames;
    std::vector<std::string> entryValues;
    // File items: each entry's whole line, so that a refused change can put
    // the line back exactly as it stood; the kinds of StartupPlaces.h: what
    // an undo of the entry needs.
    std::vector<std::string> entryLines;

    void Append(const std::string& entryName, const std::string& value,
                const std::string& line = {});
    // Removes valid entry j; the later ones move up.
    void Remove(int j);
    // The index of the first valid entry named `entryName`, or -1.
    int Find(const std::string& entryName) const;
};

// What the monitor tells the page about answers the user gave.
class RegMonitorView {
  public:
    virtual ~RegMonitorView() = default;
    // A new entry was accepted: a row goes under the item's group.
    virtual void AddEntryRow(const std::string& item, const std::string& entry,
                             const std::string& value) = 0;
    // A changed value was accepted: the entry's row shows the new value.
    virtual void SetEntryValue(const std::string& item, const std::string& entry,
                               const std::string& value) = 0;
    // A change the user refused could not be undone: it stays as it is but
    // is not accepted, and is not asked about again while it stays so.
    virtual void ShowKeptEntry(const std::string& item, const std::string& entry,
                               const std::string& value) {
        (void)item;
        (void)entry;
        (void)value;
    }
    // An entry's row goes: its removal was accepted, or an entry shown as
    // kept that was never accepted is asked about again.
    virtual void RemoveEntryRow(const std::string& item, const std::string& entry) {
        (void)item;
        (void)entry;
    }
    // The questions of the running check, one line each, while they are
    // put: `current` is the one being asked (from 0). An empty list: none
    // waits any more.
    virtual void ShowPendingQuestions(const std::vector<std::string>& questions,
                                      std::size_t current) {
        (void)questions;
        (void)current;
    }
};

// One question of the guard and how it was answered, as plain values for
// every record of it (the headless guard's output and log file).
struct GuardAnswer {
    std::string question;  // the question's own text
    std::string item;
    std::string entry;
    std::string value;
    bool accepted = false;  // Yes
    std::string outcome;    // "Yes", "No", or "No (kept: <reason>)"
    // A change taken without a question (a package's): the line that says so.
    std::string note;
};

// The value a removed entry is kept under when it could not be put back.
inline constexpr char kRemovedMark[] = "\x1f(removed)";

// Values longer than this are shown cut (and marked so); they are compared whole.
inline constexpr std::size_t kMaxShownValue = 511;
std::string ShownValue(const std::string& value);

// The program-wide enable switch; while it is off, Check() does nothing.
extern std::atomic<bool> RegistryMonitorEnabled;

class CRegMonitor {
  public:
    // Loads the watch list from the profile section in `store` (writing the
    // default list first when the section is missing). `windowsDirectory`
    // stands for "WINDIR" in file items.
    CRegMonitor(KeyStore& store, Prompter& prompter,
                std::string windowsDirectory = WindowsDirectory());
    virtual ~CRegMonitor();
    CRegMonitor(const CRegMonitor&) = delete;
    CRegMonitor& operator=(const CRegMonitor&) = delete;

    // The page that hears about accepted entries (may be null).
    void SetView(RegMonitorView* view) { view_ = view; }
    // Hears every question with its answer (may be empty).
    void SetAnswerSink(std::function<void(const GuardAnswer&)> sink) { sink_ = std::move(sink); }

    // The baseline file (GuardBaselineFile() when the monitor was made);
    // empty keeps the accepted state in memory only.
    const std::string& BaselineFile() const { return baselineFile_; }
    // Stores the accepted state in the baseline file; false (after one
    // message) when it cannot be written. True without a file.
    bool StoreBaseline();
    // The program wrote or removed `path` itself (its own autostart entry):
    // whatever is there now is accepted without a question.
    void AcceptOwnChange(const std::string& path);

    bool LoadWatchList();
    // What the last LoadWatchList() returned.
    bool WatchListLoaded() const { return listLoaded_; }
    // Reads every watched item into `states` (Snapshot() or Current()).
    // False when an error stopped the reading; the items after it keep what
    // they held.
    bool ReadState(std::span<CWatchState> states);
    // Reads the snapshot, then the current state: the start of watching.
    bool ReadInitialState();
    CWatchEntry FindWatchEntry(const std::string& name) const;
    void Check();
    void RestoreValue(const std::string& item, const std::string& entry,
                      const std::string& oldValue);
    // Deletes a value, subkey or file line of a watched item. Interactive:
    // asks first and, once deleted, reads the whole snapshot again. True
    // when the entry was deleted (the page then removes its row).
    bool DeleteEntry(const std::string& item, const std::string& entry, bool interactive);

    bool CheckInProgress() const { return checkInProgress_; }
    // Turns readable when a watched place changes (-1 when the kernel gives
    // no change events): the caller then calls TakeChangeEvents() and, when
    // that is true, Check(). The timed check stays as the safety net.
    int ChangeEventFd() const;
    bool TakeChangeEvents();
    // Entries whose refused change could not be undone: item, entry -> value.
    const std::map<std::pair<std::string, std::string>, std::string>& KeptEntries() const {
        return kept_;
    }
    int WatchEntryCount() const { return watchCount_; }
    const CWatchEntry& WatchEntry(int index) const { return watchList_[index]; }
    // Element i belongs to watch entry i; WatchEntryCount() elements.
    std::span<CWatchState> Snapshot() { return Span(snapshot_); }
    std::span<CWatchState> Current() { return Span(current_); }
    std::span<const CWatchState> Snapshot() const { return Span(snapshot_); }

  private:
    std::span<CWatchState> Span(const std::unique_ptr<CWatchState[]>& states) const;
    void ShowError(const std::string& text);
    void ShowError(int messageId, long code);
    // A problem of a reading, shown once while it lasts.
    void ReportOnce(const std::string& text);
    // An undo that failed: shown at once, or kept for the check's own
    // message while the check undoes.
    void ShowUndoError(int messageId, long code);
    int Ask(const std::string& text, PromptIcon icon);
    // A guard question: kAnswerYes (logged to the sink here), kAnswerNo, or
    // kAnswerCancel when it went unanswered (the program is ending).
    int AskGuardQuestion(const std::string& question, const std::string& item,
                         const std::string& entry, const std::string& value);
    // The differences of item `index` between the current and the accepted
    // state, by file.
    std::vector<FileChanges> CollectChanges(int index);
    std::string PackageOfChanges(int index, const FileChanges& group) const;
    // Accepts `group` without a question when a package made it (true).
    bool AcceptPackageChanges(int index, const FileChanges& group);
    // Asks about `group`, then accepts or undoes it.
    void SettleFileChanges(int index, const FileChanges& group, QuestionCount count);
    void AcceptChanges(int index, const FileChanges& group);
    // Undoes a refused group, then logs the answer and keeps the entries the
    // system did not let be undone as refused.
    void RefuseChanges(int index, const std::string& question, const FileChanges& group);
    // Whether the undo of the current entry could be done now, as far as
    // can be told without doing it; false where nothing can be told.
    bool UndoPossibleNow(int index, const std::string& entry) const;
    // Whether a kept entry, unchanged since, is put again: once its undo
    // can be done. `value` is the entry as it reads now.
    bool AskKeptAgain(int index, const std::string& entry, const std::string& value);
    bool ReadItem(int index, CWatchState& state);
    void ReadPlaceItem(const CWatchEntry& item, CWatchState& state);
    std::string ItemKey(int index) const;
    void LoadBaselineIntoSnapshot();
    int FindWatchIndex(const std::string& name) const;
    void ReadFileItem(const CWatchEntry& item, CWatchState& state);
    // Names the state and opens the item's key; the state's entries are
    // kept (and 63009 shown) when the key cannot be opened.
    bool StartRegistryItem(const CWatchEntry& item, CWatchState& state, KeyHandle* key);
    bool ReadValuesItem(const CWatchEntry& item, CWatchState& state);
    bool ReadSubkeysItem(const CWatchEntry& item, CWatchState& state);
    // Rewrites (replacement) or removes (null) the line of a file entry
    // that must read `expectedLine`.
    long RewriteFileEntry(const CWatchEntry& item, const std::string& entry,
                          const std::string& expectedLine, const std::string* replacement);
    void RestoreFileLine(int index, const std::string& entry, const std::string& oldValue);
    bool DeleteFileLine(int index, const std::string& entry, bool interactive);

    // Points the change events at the places as they stand (a folder that
    // has appeared since is watched from now on).
    void WatchPlaceEvents();

    KeyStore& store_;
    Prompter& prompter_;
    std::unique_ptr<PlaceEvents> events_;
    bool placesMayHaveMoved_ = false;
    // dpkg held its lock at a check since the last complete one.
    bool packageRunSeen_ = false;
    int checksSinceWatching_ = 0;
    std::string windowsDirectory_;
    RegMonitorView* view_ = nullptr;
    std::unique_ptr<CWatchState[]> snapshot_;
    std::unique_ptr<CWatchState[]> current_;
    std::unique_ptr<CWatchEntry[]> watchList_;
    int watchCount_ = 0;
    bool checkInProgress_ = false;
    bool listLoaded_ = false;
    std::function<void(const GuardAnswer&)> sink_;
    std::string baselineFile_;
    bool initialRead_ = false;
    bool snapshotChanged_ = false;
    std::vector<std::string> pendingOwnChanges_;
    std::set<std::string> reported_;      // problems shown and still present
    std::set<std::string> seenProblems_;  // problems of the reading under way
    std::map<std::pair<std::string, std::string>, std::string> kept_;
    // Kept entries whose undo failed where nothing could be seen to stop
    // it: they wait for a change, not for the folder to open.
    std::set<std::pair<std::string, std::string>> keptUntilChanged_;
    bool quietUndo_ = false;
    long undoError_ = 0;
    std::string undoMessage_;
};

}  // namespace vellox
