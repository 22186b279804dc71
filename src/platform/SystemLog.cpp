/*
 * Hands events to whichever local log answers. Where journal support is built in, OpenSystemLog
 * probes the journal's socket once and returns the journal sender if it answers, else the syslog
 * one; that choice holds for the object's life. Both take the same entry but render it
 * differently, through JournalFields or through StructuredData. Each owns a ReachNotice, which
 * turns their results into a message only when reachability flips. SystemLogProblem runs the same
 * socket probe without opening a log.
 */
#include "platform/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#if VELLOX_HAVE_JOURNAL
// No CODE_FILE/CODE_LINE fields: they would name our build tree.
#define SD_JOURNAL_SUPPRESS_LOCATION 1
#include <systemd/sd-journal.h>
#endif

namespace vellox {

const char kEventMessageId[] = "620a98e4f1954a34acf2c1b667307a6b";
const char kStructuredDataId[] = "vellox@32473";

namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
constexpr char kSyslogSocket[] = "/dev/log";

// 0 when a datagram socket at `path` takes a connection, else the error.
int SocketError(const char* path) {
    // Connecting a datagram socket sends nothing to the peer; it only shows whether a socket is
    // bound at the path and may be used, so probing leaves no trace in the log.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is never written, so the path stays terminated even
    // when it is cut.
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    // errno is taken before close(), which could overwrite it.
    const int error =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    close(fd);
    return error;
}

bool SocketAccepts(const char* path) { return SocketError(path) == 0; }

// Says once that the log is out of reach, and again after it came back.
class ReachNotice {
  public:
    ReachNotice(std::string what, std::function<void(const std::string&)> notice)
        : what_(std::move(what)), notice_(std::move(notice)) {}
    void Result(bool ok, const std::string& reason) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // reachable_ starts as true, so a first success is silent and a first failure is told.
            // Results ok, fail, fail, ok give two messages, at the second and the fourth.
            if (ok == reachable_) return;
            reachable_ = ok;
            text = ok ? "Events reach " + what_ + " again"
                      : "Unable to send events to " + what_ + ": " + reason;
        }
        // Called after the lock is released, so mutex_ is not held while the notice runs.
        if (notice_) notice_(text);
    }

  private:
    std::string what_;
    std::function<void(const std::string&)> notice_;
    std::mutex mutex_;
    bool reachable_ = true;
};

// openlog() and closelog() act on state shared by the whole process, so two of these alive at once
// would share one identifier and facility, and the first one destroyed would close the log for
// both.
class Syslog : public SystemLog {
  public:
    Syslog(const std::string& identifier, std::function<void(const std::string&)> notice,
           int facility)
        : identifier_(identifier), reach_("syslog (" + std::string(kSyslogSocket) + ")", notice) {
        openlog(identifier_.c_str(), LOG_PID | LOG_NDELAY, facility);
    }
    ~Syslog() override { closelog(); }

    bool Send(const SystemLogEntry& entry) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // syslog(3) drops a message silently when nothing listens; look at
        // the socket now and then, so that the failure is said.
        const auto now = std::chrono::steady_clock::now();
        // A probe costs a socket and a connect, so its answer is reused for up to a second. Until
        // the next look, entries are refused or sent according to the last answer, even if the
        // daemon has started or stopped meanwhile.
        if (now - lastLook_ > std::chrono::seconds(1)) {
            lastLook_ = now;
            listening_ = SocketAccepts(kSyslogSocket);
            reach_.Result(listening_, "no system log is running");
        }
        if (!listening_) return false;
        const std::string text = StructuredData(entry) + " " + entry.message;
        // The text goes in as an argument, never as the format, because field values and messages
        // may contain '%'. syslog() returns nothing, so true below means handed over, not stored.
        syslog(entry.warning ? LOG_WARNING : LOG_NOTICE, "%s", text.c_str());
        return true;
    }

  private:
    std::string identifier_;  // openlog keeps the pointer
    ReachNotice reach_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point lastLook_{};
    bool listening_ = false;
};

#if VELLOX_HAVE_JOURNAL
class Journal : public SystemLog {
  public:
    Journal(std::string identifier, std::function<void(const std::string&)> notice, int facility)
        : identifier_(std::move(identifier)), reach_("the journal", std::move(notice)),
          facility_(facility) {}

    bool Send(const SystemLogEntry& entry) override {
        const std::vector<std::string> items = JournalFields(entry, identifier_, facility_);
        std::vector<iovec> vector(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The vector only points into `items`, which must therefore stay alive and unchanged
            // until the send is done. The cast is needed because iovec has no const form; the data
            // is only read. Lengths are explicit, so a value may hold line breaks.
            vector[i].iov_base = const_cast<char*>(items[i].data());
            vector[i].iov_len = items[i].size();
        }
        const int result = sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
        // The call returns a negative error number on failure, hence the sign change. On success
        // the reason is built too, but Result doesn't use it.
        reach_.Result(result >= 0, std::strerror(-result));
        return result >= 0;
    }

  private:
    std::string identifier_;
    ReachNotice reach_;
    int facility_;
};
#endif

}  // namespace

// Without fields the result is just the bracketed id. A value a"b] under the name src_ip becomes
// src_ip="a\"b\]"; names are written unescaped, so they must already be valid parameter names.
std::string StructuredData(const SystemLogEntry& entry) {
    std::string text = "[";
    text += kStructuredDataId;
    for (const auto& [name, value] : entry.fields) {
        text += ' ';
        text += name;
        text += "=\"";
        for (char c : value) {
            if (c == '"' || c == '\\' || c == ']') text += '\\';
            text += c;
        }
        text += '"';
    }
    text += ']';
    return text;
}

std::optional<int> SyslogFacilityNamed(const std::string& name) {
    // The LOG_ values are already shifted left by three bits, the form openlog() takes. The
    // comparison is exact, so "AUTH" finds nothing.
    static const struct {
        const char* name;
        int value;
    } kFacilities[] = {{"auth", LOG_AUTH},     {"authpriv", LOG_AUTHPRIV}, {"daemon", LOG_DAEMON},
                       {"user", LOG_USER},     {"local0", LOG_LOCAL0},     {"local1", LOG_LOCAL1},
                       {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3},     {"local4", LOG_LOCAL4},
                       {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6},     {"local7", LOG_LOCAL7}};
    for (const auto& facility : kFacilities) {
        if (name == facility.name) return facility.value;
    }
    return std::nullopt;
}

std::vector<std::string> JournalFields(const SystemLogEntry& entry, const std::string& identifier,
                                       int facility) {
    std::vector<std::string> items;
    items.push_back(std::string("MESSAGE_ID=") + kEventMessageId);
    for (const auto& [name, value] : entry.fields) {
        std::string key;
        // Only a to z and '.' are changed: "alert.signature" becomes "ALERT_SIGNATURE". Other
        // characters pass through as they are.
        for (char c : name) {
            key += c == '.' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        items.push_back(key + "=" + value);
    }
    items.push_back("MESSAGE=" + entry.message);
    // 4 and 5 are the numbers of LOG_WARNING and LOG_NOTICE, the same two levels the syslog sender
    // uses.
    items.push_back(std::string("PRIORITY=") + (entry.warning ? "4" : "5"));
    // The journal wants the bare facility number, so the shift is undone: the default 32 gives 4.
    items.push_back("SYSLOG_FACILITY=" + std::to_string(facility >> 3));
    items.push_back("SYSLOG_IDENTIFIER=" + identifier);
    return items;
}

std::string SystemLogProblem() {
    // One reachable log is enough, so either probe succeeding ends with "". The syslog error is
    // kept as text because the final message may have to name both failures.
    const int syslogError = SocketError(kSyslogSocket);
    if (syslogError == 0) return "";
    const std::string syslogPart =
        std::string("syslog (") + kSyslogSocket + ": " + std::strerror(syslogError) + ")";
#if VELLOX_HAVE_JOURNAL
    const int journalError = SocketError(kJournalSocket);
    if (journalError == 0) return "";
    return std::string("neither the journal (") + kJournalSocket + ": " +
           std::strerror(journalError) + ") nor " + syslogPart + " can be reached";
#else
    return syslogPart + " can't be reached";
#endif
}

std::unique_ptr<SystemLog> OpenSystemLog(const std::string& identifier,
                                         std::function<void(const std::string&)> notice,
                                         int facility) {
#if VELLOX_HAVE_JOURNAL
    if (SocketAccepts(kJournalSocket))
        return std::make_unique<Journal>(identifier, std::move(notice), facility);
#endif
    return std::make_unique<Syslog>(identifier, std::move(notice), facility);
}

}  // namespace vellox
