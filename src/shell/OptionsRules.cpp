/*
 * Holds the rules between the Options sheet and the stored settings: reading with fallbacks,
 * checking typed text, and saving. The read functions replace stored numbers outside the usable
 * range by a value the sheet can show. Typed rows and numbers are checked by functions that return
 * -1 or a row index, with a matching function for the message. Adapters travel as "key:
 * description" texts, of which the key alone is stored. SaveMonitorSettings writes its entries
 * first, then reloads the detection settings, and tests the adapter last.
 */
#include "shell/OptionsRules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/DetectionSettings.h"
#include "engine/ProfileList.h"
#include "platform/AutostartEntry.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "regmon/RegMonitor.h"
#include "shell/AdapterSource.h"

namespace vellox {

namespace pn = profile;

namespace {

// Reading and writing both build their list here, so they agree on the section, the entry format
// and the number of entries.
CProfileList SafePortList(SettingsStore& settings) {
    return CProfileList(pn::kSafeports, pn::kSafeportFormat, pn::kSafeportCount, &settings);
}

// The drop-down list sorts without regard to case; texts that differ only
// in case keep a fixed order by their bytes.
bool SortsBefore(const std::string& a, const std::string& b) {
    // Works on a copy, so the original texts remain for the tie-break. The cast to unsigned char
    // is needed because std::tolower is undefined for negative char values, which bytes outside
    // ASCII can give.
    const auto fold = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string foldedA = fold(a);
    const std::string foldedB = fold(b);
    // "Eth0" and "eth0" fold to the same text, so their bytes decide and "Eth0" comes first.
    // Without the tie-break std::sort could leave such a pair in either order.
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

}  // namespace

int FirstOptionsPage(const SettingsStore& settings) {
    const int index =
        settings.GetProfileInt(pn::kSettings, pn::kLastActivePage, pn::defaults::kLastActivePage);
    // The range is tested on reading, as WriteLastActivePage stores whatever index it gets: a
    // stored 2 or -1 opens page 0, a stored 1 the Monitor page.
    return index >= 0 && index < kOptionsPageCount ? index : kGeneralPageIndex;
}

void WriteLastActivePage(SettingsStore& settings, int index) {
    settings.WriteProfileInt(pn::kSettings, pn::kLastActivePage, index);
}

GeneralSettings ReadGeneralSettings(const SettingsStore& settings,
                                    const AutostartEntry& autostart) {
    GeneralSettings values;
    values.runMinimized = settings.GetProfileInt(pn::kSettings, pn::kRunMinimized,
                                                 pn::defaults::kRunMinimizedMainWindow) != 0;
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as no entry instead of
    // throwing.
    values.runAtStartUp = std::filesystem::exists(autostart.Path(), error);
    values.showWarning = settings.GetProfileInt(pn::kSettings, pn::kWarningNotShow,
                                                pn::defaults::kWarningNotShow) == 0;
    values.notification =
        settings.GetProfileInt(pn::kSettings, pn::kWarningStyle, pn::defaults::kWarningStyle) == 0;
    values.warnOnlyForScans = settings.GetProfileInt(pn::kSettings, pn::kWarnOnlyForScans,
                                                     pn::defaults::kWarnOnlyForScans) != 0;
    // A stored count the page could not take shows the one the log window uses instead.
    const int lines =
        settings.GetProfileInt(pn::kSettings, pn::kLogWindowLines, pn::defaults::kLogWindowLines);
    // Both limits are themselves allowed: 1000 is kept, while 999 falls back to the default.
    values.logWindowLines = lines >= kLogWindowLinesLeast && lines <= kLogWindowLinesMost
                                ? lines
                                : pn::defaults::kLogWindowLines;
    values.netstatAutoRefresh = settings.GetProfileInt(pn::kSettings, pn::kNetstatAutoRefresh,
                                                       pn::defaults::kNetstatAutoRefresh) != 0;
    const int ports =
        settings.GetProfileInt(pn::kAdvanced, pn::kScanPorts, pn::defaults::kScanPorts);
    // The same fallback for the scan ports: 2 and 16 are kept, 1 and 17 give the default.
    // SaveGeneralSettings does not write this value back.
    values.scanPorts = ports >= 2 && ports <= 16 ? ports : pn::defaults::kScanPorts;
    return values;
}

void SaveGeneralSettings(const GeneralSettings& values, const GeneralSettings& shown,
                         SettingsStore& settings, AutostartEntry& autostart,
                         const std::string& workFolder) {
    settings.WriteProfileInt(pn::kSettings, pn::kRunMinimized, values.runMinimized ? 1 : 0);
    // ReadGeneralSettings does not read this flag back; it looks for the autostart entry itself,
    // which the next step changes.
    settings.WriteProfileInt(pn::kSettings, pn::kRunAtStartUp, values.runAtStartUp ? 1 : 0);
    // Whether the entry could be written is not reported.
    if (values.runAtStartUp != shown.runAtStartUp) {
        if (values.runAtStartUp) {
            autostart.Set(workFolder);
        } else {
            autostart.Remove();
        }
    }
    if (values.showWarning != shown.showWarning) {
        // Stored inverted, as ReadGeneralSettings expects: a warning that is shown is written as
        // 0. The notification below follows the same pattern.
        settings.WriteProfileInt(pn::kSettings, pn::kWarningNotShow, values.showWarning ? 0 : 1);
    }
    if (values.notification != shown.notification) {
        settings.WriteProfileInt(pn::kSettings, pn::kWarningStyle, values.notification ? 0 : 1);
    }
    if (values.warnOnlyForScans != shown.warnOnlyForScans) {
        settings.WriteProfileInt(pn::kSettings, pn::kWarnOnlyForScans,
                                 values.warnOnlyForScans ? 1 : 0);
    }
    if (values.logWindowLines != shown.logWindowLines) {
        settings.WriteProfileInt(pn::kSettings, pn::kLogWindowLines, values.logWindowLines);
    }
    if (values.netstatAutoRefresh != shown.netstatAutoRefresh) {
        settings.WriteProfileInt(pn::kSettings, pn::kNetstatAutoRefresh,
                                 values.netstatAutoRefresh ? 1 : 0);
    }
}

// Collects the digits and lets a separator through only directly after a digit. "100,000" gives
// 100000, while ",100" and "1,,000" are refused at the comma that follows no digit.
int ParseLogWindowLines(const std::string& text) {
    std::string digits;
    bool lastWasDigit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
            lastWasDigit = true;
        } else if ((c == ',' || c == '.' || c == ' ') && lastWasDigit) {
            lastWasDigit = false;  // one separator between groups of digits
        } else {
            return -1;
        }
    }
    // A text ending in a separator, such as "100,", is refused here. Nine digits at most keep
    // std::stol within even a 32-bit long, and the largest allowed number needs only eight.
    if (digits.empty() || !lastWasDigit || digits.size() > 9) return -1;
    const long lines = std::stol(digits);
    return lines >= kLogWindowLinesLeast && lines <= kLogWindowLinesMost ? static_cast<int>(lines)
                                                                         : -1;
}

std::string LogWindowLinesMessage(const std::string& text) {
    // The limits are spelled out in this text, so it has to change together with
    // kLogWindowLinesLeast and kLogWindowLinesMost.
    return "Lines kept in the log window (\"" + text +
           "\") is not a number of lines.\nEnter a whole number from 1,000 to 10,000,000.";
}

MonitorSettings ReadMonitorSettings(const SettingsStore& settings) {
    MonitorSettings values;
    values.registryMonitor = settings.GetProfileInt(pn::kSettings, pn::kEnabledRegmon,
                                                    pn::defaults::kEnabledRegmon) != 0;
    values.networkMonitor = settings.GetProfileInt(pn::kSettings, pn::kEnabledNetmon,
                                                   pn::defaults::kEnabledNetmon) != 0;
    values.noAnswer = settings.GetProfileInt(pn::kAdvanced, pn::kAnswerMode,
                                             pn::defaults::kAnswerModeDetection) != 0;
    const int limit =
        settings.GetProfileInt(pn::kSettings, pn::kReportLimit, pn::defaults::kReportLimit);
    // A negative stored limit reads as the default, whereas SaveMonitorSettings turns a negative
    // value into 0, which means no limit.
    values.reportLimit = limit >= 0 ? limit : pn::defaults::kReportLimit;
    values.eventFile = settings.GetProfileString(pn::kSettings, pn::kEventFile, "");
    values.eventSyslog =
        settings.GetProfileInt(pn::kSettings, pn::kEventSyslog, pn::defaults::kEventSyslog) != 0;
    return values;
}

std::string ReadStoredAdapter(const SettingsStore& settings) {
    return settings.GetProfileString(pn::kSettings, pn::kAdapterName, "");
}

// Without a colon, find returns npos and substr then takes the whole text; "eth0: Wired card"
// gives "eth0".
std::string AdapterKeyPart(const std::string& text) { return text.substr(0, text.find(':')); }

std::vector<std::string> AdapterEntries(AdapterSource& adapters) {
    std::vector<std::string> keys;
    adapters.EnumAdapters(keys);
    std::vector<std::string> entries;
    entries.reserve(keys.size());
    for (const std::string& key : keys) {
        entries.push_back(key + ": " + adapters.GetAdapterDescription(keys, key));
    }
    // Sorted only once the descriptions are attached, so the order is that of the whole texts. The
    // index from StoredAdapterEntry is valid only for the vector it was given, in this order.
    std::sort(entries.begin(), entries.end(), SortsBefore);
    return entries;
}

int StoredAdapterEntry(const std::vector<std::string>& entries, const std::string& stored,
                       AdapterSource& adapters) {
    // A stored adapter that the source no longer accepts selects nothing, even if an entry with
    // its key is in the list.
    if (!adapters.IsValidAdapter(stored)) return -1;
    // The whole key part must match: with "eth1" stored, "eth10: ..." is
    // not the entry even though it begins with the same text.
    const std::string key = AdapterKeyPart(stored);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (AdapterKeyPart(entries[i]) == key) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> ReadSafePorts(SettingsStore& settings) {
    CProfileList list = SafePortList(settings);
    list.ReadList();
    std::vector<std::string> ports;
    // The first empty entry ends the list, so ports stored behind a gap are not returned.
    for (int i = 0; i < list.Count() && !list.Entry(i).empty(); ++i) ports.push_back(list.Entry(i));
    return ports;
}

// Rows 80, empty and 443 are added as 80 and then 443. Since each goes to the front, ReadSafePorts
// returns 443 before 80.
void WriteSafePorts(const std::vector<std::string>& rows, SettingsStore& settings) {
    CProfileList list = SafePortList(settings);
    list.Clear();
    for (const std::string& row : rows) {
        if (!row.empty()) list.Add(row);
    }
    list.WriteList();
}

int InvalidSafePortRow(const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& text = rows[i];
        if (text.empty()) continue;
        // The digit and length tests come before std::stol, which would throw on letters or on a
        // number too long for it. Five digits can still be 70000, so the range is tested as well.
        const bool digits = text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        // Text that is no number becomes 0 and so fails the same range test as a typed 0.
        const long port = digits ? std::stol(text) : 0;
        if (port < 1 || port > 65535) return static_cast<int>(i);
    }
    return -1;
}

std::string SafePortRowMessage(int row, const std::string& text) {
    return "Safe port in row " + std::to_string(row + 1) + " (\"" + text +
           "\") is not a port number.\nEnter a whole number from 1 to 65535.";
}

// The rows are stored as given, so the caller runs InvalidSafePortRow on them first. A false
// result does not undo the entries already written.
bool SaveMonitorSettings(const MonitorSettings& values, const std::vector<std::string>& ports,
                         const std::string& adapterText, SettingsStore& settings,
                         AdapterSource& adapters) {
    settings.WriteProfileInt(pn::kSettings, pn::kEnabledRegmon, values.registryMonitor ? 1 : 0);
    settings.WriteProfileInt(pn::kSettings, pn::kEnabledNetmon, values.networkMonitor ? 1 : 0);
    RegistryMonitorEnabled = values.registryMonitor;
    WriteSafePorts(ports, settings);
    settings.WriteProfileInt(pn::kAdvanced, pn::kAnswerMode, values.noAnswer ? 1 : 0);
    settings.WriteProfileString(pn::kSettings, pn::kEventFile, values.eventFile);
    settings.WriteProfileInt(pn::kSettings, pn::kEventSyslog, values.eventSyslog ? 1 : 0);
    settings.WriteProfileInt(pn::kSettings, pn::kReportLimit, std::max(values.reportLimit, 0));
    // Has to follow the writes above, because the reload reads the stored profile and would
    // otherwise pick up the previous values.
    GetDetectionSettings(true);
    // Linux is a system on which the capture layer works, so the chosen
    // adapter is always tested, as the capture layer could not bind another.
    if (!adapters.IsValidAdapter(adapterText)) return false;
    // Storing the key without its description lets the Options command compare it with the
    // window's adapter key; the full text would look like another adapter.
    settings.WriteProfileString(pn::kSettings, pn::kAdapterName, AdapterKeyPart(adapterText));
    return true;
}

}  // namespace vellox
