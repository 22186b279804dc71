#pragma once
// The local system log: the journal with structured fields when systemd's
// journal runs, else syslog(3) with the fields as RFC 5424 structured data
// in front of the message.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellox {

struct SystemLogEntry {
    // Field names as "src_ip" or "alert.signature"; the journal gets them in
    // capitals with '_' for '.', syslog as they are.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string message;
    bool warning = true;  // priority warning, else notice
};

class SystemLog {
  public:
    virtual ~SystemLog() = default;
    // False when the entry could not be handed over.
    virtual bool Send(const SystemLogEntry& entry) = 0;
};

// The journal's identifier of a Vellox event (journalctl MESSAGE_ID=...).
extern const char kEventMessageId[];
// The structured-data id of the syslog form (an enterprise number kept for examples).
extern const char kStructuredDataId[];

// "[vellox@32473 name="value" ...]" with '"', '\' and ']' escaped.
std::string StructuredData(const SystemLogEntry& entry);
// The facility events are logged with unless configured: auth.
inline constexpr int kDefaultSyslogFacility = 4 << 3;  // LOG_AUTH
// "auth", "authpriv", "daemon", "user", "local0" ... "local7" as syslog(3)'s
// facility value; nothing for another name.
std::optional<int> SyslogFacilityNamed(const std::string& name);

// The journal's NAME=value items, MESSAGE_ID first, then the fields, the
// message, the priority, the facility (its number) and the identifier.
std::vector<std::string> JournalFields(const SystemLogEntry& entry, const std::string& identifier,
                                       int facility = kDefaultSyslogFacility);

// Why no system log can take events now (neither the journal's socket nor
// /dev/log accepts a connection), or "" when one can.
std::string SystemLogProblem();

// The journal when its socket is there, else syslog(3). `identifier` is the
// program name; `notice` hears once when the log cannot be reached (and
// again after it worked in between).
std::unique_ptr<SystemLog> OpenSystemLog(const std::string& identifier,
                                         std::function<void(const std::string&)> notice,
                                         int facility = kDefaultSyslogFacility);

}  // namespace vellox
