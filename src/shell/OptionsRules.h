#pragma once
// What the Options sheet reads and writes, without any window: the page the
// sheet opens with, the General and Monitor settings with their defaults,
// the adapter entries and the saving of each page.
#include <string>
#include <vector>

#include "platform/ProfileNames.h"

namespace vellox {

class AdapterSource;
class AutostartEntry;
class SettingsStore;

inline constexpr int kGeneralPageIndex = 0;
inline constexpr int kMonitorPageIndex = 1;
inline constexpr int kOptionsPageCount = 2;

// The page brought to the front when the sheet opens ("LastActivePage",
// default Monitor); a stored index of no page gives the first page.
int FirstOptionsPage(const SettingsStore& settings);
void WriteLastActivePage(SettingsStore& settings, int index);

// The lines the log window may be set to keep.
inline constexpr int kLogWindowLinesLeast = 1000;
inline constexpr int kLogWindowLinesMost = 10000000;

struct GeneralSettings {
    bool runAtStartUp = true;
    bool runMinimized = false;
    bool showWarning = true;        // "WarningNotShow" 0
    bool notification = true;       // "WarningStyle" 0: a desktop notification, 1: the box
    bool warnOnlyForScans = false;  // "WarnOnlyForScans"
    int scanPorts = 5;              // "Advanced"/"ScanPorts", shown in the box's text
    int logWindowLines = profile::defaults::kLogWindowLines;  // "LogWindowLines"
    bool netstatAutoRefresh = false;                          // "NetstatAutoRefresh"
};
// The values the program acts on, so that OK on an untouched page changes
// nothing: launch on start-up is whether the autostart entry is there,
// launch minimized uses the main window's default, the warning the warning
// rule's default.
GeneralSettings ReadGeneralSettings(const SettingsStore& settings, const AutostartEntry& autostart);
// Writes "RunMinimized" and "RunAtStrartUp"; writes or removes the autostart
// entry for the program in `workFolder`, and writes the warning's entries,
// the log window's lines and the Netstat refresh, only where `values` differ
// from `shown` (the values the page showed), so an entry pointing elsewhere
// or a warning switched off meanwhile is kept. A folder that cannot be
// written is ignored.
void SaveGeneralSettings(const GeneralSettings& values, const GeneralSettings& shown,
                         SettingsStore& settings, AutostartEntry& autostart,
                         const std::string& workFolder);

// The number typed for the log window's lines: digits, optionally grouped
// by commas, dots or blanks ("100,000"), from kLogWindowLinesLeast to
// kLogWindowLinesMost; -1 for anything else.
int ParseLogWindowLines(const std::string& text);
std::string LogWindowLinesMessage(const std::string& text);

struct MonitorSettings {
    bool registryMonitor = true;
    bool networkMonitor = true;
    bool noAnswer = false;                              // "Don't send answer to hacker"
    int reportLimit = profile::defaults::kReportLimit;  // "ReportLimit": reports per attack type
                                                        // and second, 0 no limit
    std::string eventFile;     // "Also write events to" (empty: no JSON lines)
    bool eventSyslog = false;  // events to the journal or syslog as well
};
// The answer box shows the detection settings' default for a missing
// "AnswerMode", which is what the monitor does.
MonitorSettings ReadMonitorSettings(const SettingsStore& settings);
std::string ReadStoredAdapter(const SettingsStore& settings);

// The text before the first colon, or the whole text without one.
std::string AdapterKeyPart(const std::string& text);
// "key: description" for every adapter, in the drop-down list's order.
std::vector<std::string> AdapterEntries(AdapterSource& adapters);
// The entry to select for the stored adapter: the one whose key part is the
// stored key, when the adapter list accepts that key; -1 otherwise.
int StoredAdapterEntry(const std::vector<std::string>& entries, const std::string& stored,
                       AdapterSource& adapters);

// The safe ports in list order, up to the first empty entry.
std::vector<std::string> ReadSafePorts(SettingsStore& settings);
// Adds the rows in row order to the emptied list, each one first, and writes
// the list: the stored order is the reverse of the rows. Empty rows are not
// stored, since an empty entry would end the list when it is read back.
void WriteSafePorts(const std::vector<std::string>& rows, SettingsStore& settings);

// The first row (from 0) that is not a whole number from 1 to 65535, -1 when
// every row is a port; empty rows are not stored and do not count.
int InvalidSafePortRow(const std::vector<std::string>& rows);
// The message for that row, naming it from 1 with its text.
std::string SafePortRowMessage(int row, const std::string& text);

// Saves the Monitor page: the two switches (and the registry monitor's at
// once), the safe ports, "AnswerMode", the detection settings' reload, then
// the adapter. Returns false, with everything but the adapter written, when
// `adapterText` names no adapter (the page checks the choice before, so
// that happens only where there is no adapter to choose). The reload reads the program's profile,
// which is `settings` in the program.
bool SaveMonitorSettings(const MonitorSettings& values, const std::vector<std::string>& ports,
                         const std::string& adapterText, SettingsStore& settings,
                         AdapterSource& adapters);

}  // namespace vellox
