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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/KeyStore.h"
#include "platform/Prompter.h"
#include "platform/WindowsDirectory.h"
#include "regmon/WatchList.h"

namespace vellox {

inline constexpr int kMaxWatchItems = 30;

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
    // the line back exactly as it stood.
    std::vector<std::string> entryLines;

    void Append(const std::string& entryName, const std::string& value,
                const std::string& line = {});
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
};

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

    bool LoadWatchList();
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
    int Ask(const std::string& text, PromptIcon icon);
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

    KeyStore& store_;
    Prompter& prompter_;
    std::string windowsDirectory_;
    RegMonitorView* view_ = nullptr;
    std::unique_ptr<CWatchState[]> snapshot_;
    std::unique_ptr<CWatchState[]> current_;
    std::unique_ptr<CWatchEntry[]> watchList_;
    int watchCount_ = 0;
    bool checkInProgress_ = false;
};

}  // namespace vellox
