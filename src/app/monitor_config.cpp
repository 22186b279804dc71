/*
 * Turns an INI file into an in-memory profile, refusing whatever a fixed table does not know. Load
 * goes through the lines, keeps the current section and hands each key and value to Take, which
 * either stores the pair or fills in a problem text. That text is what stops Load, which puts the
 * path and line number in front of it. Entries of [Monitor] end up in two strings, all others in
 * the settings store. Entries taken before a faulty line stay stored.
 */
#include "monitor_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/ProfileNames.h"
#include "platform/SystemLog.h"

namespace vellox {
namespace {

namespace pn = profile;

enum class Kind { Text, Number };

struct KnownEntry {
    const char* section;
    const char* key;
    Kind kind;
};

// The profile entries a fleet sets for its monitors.
constexpr KnownEntry kKnown[] = {
    {pn::kSettings, pn::kEventFile, Kind::Text},
    {pn::kSettings, pn::kEventSyslog, Kind::Number},
    {pn::kSettings, pn::kReportLimit, Kind::Number},
    {pn::kSettings, pn::kLogFileLimit, Kind::Number},
    {pn::kSettings, pn::kLogFileKeep, Kind::Number},
    {pn::kSettings, pn::kResolveEnabled, Kind::Number},
    {pn::kSettings, pn::kWarningNotShow, Kind::Number},
    {pn::kAdvanced, pn::kAnswerMode, Kind::Number},
    {pn::kAdvanced, pn::kCaptureRing, Kind::Number},
    {pn::kAdvanced, pn::kCaptureTimeout, Kind::Number},
};

constexpr char kMonitorSection[] = "Monitor";

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    // Blank text has no first character, and substr from npos would throw.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

bool IsNumber(const std::string& text) {
    // A sign is skipped only when something follows it, so a lone "-" fails the digit test and
    // empty text fails the next line.
    std::size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return text.size() <= 10;
}

// "port1" .. "port100".
bool IsSafeportKey(const std::string& key) {
    // IsNumber allows a sign, so it is ruled out here; key[4] exists by then, since IsNumber
    // refuses empty text.
    if (key.rfind("port", 0) != 0 || !IsNumber(key.substr(4)) || key[4] == '-' || key[4] == '+') {
        return false;
    }
    const int n = std::stoi(key.substr(4));
    // The round trip refuses leading zeros: "port07" gives 7, and "7" is not "07", so each port
    // has one spelling.
    return n >= 1 && n <= pn::kSafeportCount && key.substr(4) == std::to_string(n);
}

}  // namespace

// store_ is declared before settings_ and so is built first and destroyed last; keep that order.
MonitorConfig::MonitorConfig()
    : settings_(std::make_unique<SettingsStore>(store_, pn::kRootPath)) {}

bool MonitorConfig::Take(const std::string& section, const std::string& key,
                         const std::string& value, std::string& problem) {
    if (section == kMonitorSection) {
        if (key == "Sensor") {
            sensor_ = value;
        } else if (key == "SyslogFacility") {
            // Checked while the file is read, so that a bad name is reported with its line; the
            // name itself is kept, not its code.
            if (!SyslogFacilityNamed(value)) {
                problem = "SyslogFacility \"" + value +
                          "\" is none of auth, authpriv, daemon, user, local0 to local7";
                return false;
            }
            facility_ = value;
        } else {
            problem = "unknown entry \"" + key + "\" in [Monitor] (Sensor, SyslogFacility)";
            return false;
        }
        return true;
    }
    if (section == pn::kSafeports) {
        if (!IsSafeportKey(key) || !IsNumber(value)) {
            problem = "[Safeports] takes port1 to port100, each a port number";
            return false;
        }
    } else {
        const KnownEntry* known = nullptr;
        for (const KnownEntry& entry : kKnown) {
            if (section == entry.section && key == entry.key) known = &entry;
        }
        if (known == nullptr) {
            problem = "unknown entry \"" + key + "\" in [" + section + "]";
            return false;
        }
        if (known->kind == Kind::Number && !IsNumber(value)) {
            problem = key + " must be a whole number, not \"" + value + "\"";
            return false;
        }
    }
    settings_->WriteProfileString(section, key, value);
    return true;
}

bool MonitorConfig::Load(const std::string& path, bool required, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        if (errno == ENOENT && !required) return true;
        // A stream need not set errno when opening fails; EIO then stands in for a "Success" text.
        error = path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    std::string section;
    int number = 0;
    for (std::string raw; std::getline(file, raw);) {
        ++number;
        const std::string line = Trimmed(raw);
        std::string problem;
        // Comments count only at the start of a line: "ReportLimit=10 # ten" has the value "10 #
        // ten" and is refused as no number.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            section = line.back() == ']' ? Trimmed(line.substr(1, line.size() - 2)) : "";
            const bool known = section == pn::kSettings || section == pn::kAdvanced ||
                               section == pn::kSafeports || section == kMonitorSection;
            if (known) continue;
            problem = line.back() == ']' ? "unknown section " + line
                                         : "a section header ends with ']'";
        } else if (const std::size_t equals = line.find('='); equals == std::string::npos) {
            problem = "expected KEY=VALUE or [Section]";
        } else if (section.empty()) {
            problem = "an entry before the first [Section]";
        } else if (Trimmed(line.substr(0, equals)).empty()) {
            problem = "an entry without a name";
        } else {
            // The split is at the first '=', so "EventFile=/a=b" keeps "/a=b" as its value. The
            // result can be ignored because every refusal sets the problem.
            Take(section, Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)),
                 problem);
        }
        if (!problem.empty()) {
            error = path + ":" + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    // getline ends the loop on a read error as it does at the end of the file; only this test
    // tells them apart.
    if (file.bad()) {
        error = path + ": " + std::strerror(EIO);
        return false;
    }
    return true;
}

}  // namespace vellox
