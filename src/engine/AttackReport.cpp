#include "engine/AttackReport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/AttackDialogs.h"
#include "engine/EngineServices.h"
#include "engine/EventOutputs.h"
#include "engine/LocalZone.h"

namespace vellox {
namespace {

constexpr std::size_t kMaxDialUpConnections = 20;

// Fixed English names, whatever locale the desktop has set.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ReportLines {
    std::string type;
    std::string time;
    std::string hacker;
    std::string ports;
};

// vellox.log is opened for each record, or, while a capture file is played,
// kept open with the records gathered and written in batches (see
// KeepLogFileOpen). A kept file is looked up by its name for each batch, so
// that a moved or removed file is opened afresh or refused.
constexpr std::size_t kLogBatchBytes = 64 << 10;

struct KeptLogFile {
    std::mutex mutex;
    bool wanted = false;
    int fd = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t end = -1;       // the size after our last write; -1: not known
    std::string pending;  // whole records not yet written
    int pendingRecords = 0;
};

KeptLogFile& LogFile() {
    static KeptLogFile file;
    return file;
}

std::string RecordText(const std::vector<std::string>& lines) {
    std::string record;
    for (const std::string& line : lines) {
        record += line;
        record += "\r\n";
    }
    record += std::string(kFileSeparatorLength, '-');
    record += "\r\n";
    return record;
}

// Writes `text` at the end of the file in one piece: a write that fails part
// way (a full disk) is cut off again, and a file left torn by someone else
// gets its line end first, so that every record starts on its own line.
// Several monitors may append at once: the file's lock keeps the look at its
// end, the write and a cut-off together. `end` gets the size after the
// write (-1 when not known).
bool AppendWhole(int fd, off_t ourEnd, const std::string& text, off_t& end) {
    flock(fd, LOCK_EX);
    struct stat status {};
    const off_t before = fstat(fd, &status) == 0 ? status.st_size : -1;
    end = -1;
    std::string ending;
    char last = '\n';
    if (before > 0 && before != ourEnd && pread(fd, &last, 1, before - 1) == 1 && last != '\n') {
        ending = "\r\n";
    }
    const std::string whole = ending + text;
    std::size_t written = 0;
    while (written < whole.size()) {
        const ssize_t n = write(fd, whole.data() + written, whole.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool wrote = written == whole.size();
    if (wrote) {
        if (before >= 0) end = before + static_cast<off_t>(whole.size());
    } else if (before >= 0 && ftruncate(fd, before) != 0) {
        // Left torn; the next record still starts on a line of its own.
    }
    flock(fd, LOCK_UN);
    return wrote;
}

// Opens the file by its name for the kept state; -1 when it cannot be opened.
int OpenLogFile(KeptLogFile& kept, const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) == 0) {
        kept.device = status.st_dev;
        kept.inode = status.st_ino;
    }
    kept.end = -1;
    return fd;
}

// Writes the gathered records; the number of records that were lost.
int FlushKeptLocked(KeptLogFile& kept) {
    if (kept.pending.empty()) return 0;
    const int records = kept.pendingRecords;
    std::string batch;
    batch.swap(kept.pending);
    kept.pendingRecords = 0;
    struct stat byName {};
    if (kept.fd < 0 || stat(kept.path.c_str(), &byName) != 0 || byName.st_dev != kept.device ||
        byName.st_ino != kept.inode) {
        if (kept.fd >= 0) close(kept.fd);
        kept.fd = OpenLogFile(kept, kept.path);
        if (kept.fd < 0) return records;
    }
    if (!AppendWhole(kept.fd, kept.end, batch, kept.end)) {
        close(kept.fd);
        kept.fd = -1;
        return records;
    }
    return 0;
}

void AppendRecordToLogFile(const ReportLines& lines, ReportTarget& target) {
    if (!AppendLogFileRecord({lines.type, lines.time, lines.hacker, lines.ports})) {
        target.AddLine("Unable to open vellox.log");
    }
}

// The same report to the machine-readable outputs (JSON lines, system log).
void PublishAttackEvent(AttackType type, const TransportRecord& record, ProtocolCode protocol,
                        bool infected, const std::string& host) {
    EventOutputs* outputs = CurrentEventOutputs();
    if (outputs == nullptr) return;
    AttackEvent event;
    event.type = type;
    event.direction = record.direction;
    event.protocol = protocol;
    event.infected = infected;
    event.sourceAddress = record.sourceAddress;
    event.destinationAddress = record.destinationAddress;
    event.sourcePort = record.sourcePort;
    event.destinationPort = record.destinationPort;
    event.hackerName = host;
    outputs->Attack(event);
}

}  // namespace

void KeepLogFileOpen(bool keep) {
    KeptLogFile& kept = LogFile();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.wanted = keep;
    if (!keep) {
        FlushKeptLocked(kept);
        if (kept.fd >= 0) close(kept.fd);
        kept.fd = -1;
    }
}

// Attack records and the start-up guard's answers both go through here.
bool AppendLogFileRecord(const std::vector<std::string>& lines) {
    KeptLogFile& kept = LogFile();
    std::lock_guard<std::mutex> lock(kept.mutex);
    const std::string& path = EngineLogFilePath();
    if (kept.fd >= 0 && path == kept.path) {
        kept.pending += RecordText(lines);
        ++kept.pendingRecords;
        return kept.pending.size() < kLogBatchBytes || FlushKeptLocked(kept) == 0;
    }
    FlushKeptLocked(kept);  // a batch for the file of another name goes first
    if (kept.fd >= 0) close(kept.fd);
    kept.fd = -1;
    const int fd = OpenLogFile(kept, path);
    if (fd < 0) return false;
    off_t end = -1;
    if (AppendWhole(fd, -1, RecordText(lines), end) && kept.wanted && end >= 0) {
        kept.fd = fd;
        kept.path = path;
        kept.end = end;
    } else {
        close(fd);
    }
    return true;
}

int FlushLogFile() {
    KeptLogFile& kept = LogFile();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return FlushKeptLocked(kept);
}

const char* AttackTypeText(AttackType type, Direction direction) {
    switch (type) {
        case AttackNetBus1x:
            return "Attention! NetBus 1.x intrusion";
        case AttackNetBus2Pro:
            return "Attention! NetBus 2.0 Pro intrusion";
        case AttackBackOrifice:
            if (direction == Outgoing) return "Attention! Back Orifice intrusion";
            if (direction == Incoming) return "Back Orifice scanning";
            return "Back Orifice";
        case AttackPortScan:
            return "TCP port scanning";
    }
    return "Error getting attack type";
}

std::string FormatAttackTime() { return FormatAttackTime(EngineWallTime()); }

std::string FormatAttackTime(std::time_t moment) {
    RefreshLocalZone();
    std::tm local{};
    localtime_r(&moment, &local);
    // `timezone` is the standard offset in seconds west of UTC.
    long east = -timezone;
    long magnitude = std::labs(east);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d [GMT %c%02ld:%02ld]",
                  kWeekdays[local.tm_wday % 7], kMonths[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900,
                  east >= 0 ? '+' : '-', magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

std::string SanitizeHostName(std::string_view name) {
    std::string safe(name.substr(0, kMaxHostNameLength));
    for (char& c : safe) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return safe;
}

std::string ResolveHost(const IpAddress& address) {
    return SanitizeHostName(EngineResolver().ReverseLookup(address));
}

int HangUpAll() {
    std::vector<DialUpConnection> connections;
    DialUp& dialUp = EngineDialUp();
    if (!dialUp.EnumerateConnections(connections, kMaxDialUpConnections)) return 0;
    for (const DialUpConnection& connection : connections) {
        if (!dialUp.HangUp(connection)) return 0;
    }
    return 1;
}

int ShowAttack(AttackType type, const TransportRecord& record, ProtocolCode protocol, bool infected,
               ReportTarget& target) {
    if (protocol != ProtoTcp && protocol != ProtoUdp) {
        target.AddLine("Unknown protocol in ShowAttack(...)");
        return -1;
    }

    IpAddress hacker;
    std::string host = "Error finding IP";
    if (record.direction == Outgoing || record.direction == Incoming) {
        hacker = record.direction == Outgoing ? record.destinationAddress : record.sourceAddress;
        host = ResolveHost(hacker);
    }
    int firstPort = type == AttackPortScan ? record.destinationPort : record.sourcePort;
    int secondPort = type == AttackPortScan ? record.sourcePort : record.destinationPort;

    ReportLines lines;
    lines.type = std::string("Type of attack: ") + AttackTypeText(type, record.direction);
    lines.time = "Time: " + FormatAttackTime();
    lines.hacker = "Hacker IP: " + hacker.Text() + " (" + host + ")";
    lines.ports = "Ports: " + std::to_string(firstPort) + "->" + std::to_string(secondPort);

    target.ReportLinesBegin();
    target.AddLine(std::string(kWindowSeparatorLength, '-'));
    target.AddLine(lines.type);
    target.AddLine(lines.time);
    target.AddLine(lines.hacker);
    target.AddLine(lines.ports);
    target.SetTopIndex(target.LineCount() - 1);

    if (target.IsWindowHidden()) target.StartTrayAlert("Attack from " + host);

    AppendRecordToLogFile(lines, target);
    PublishAttackEvent(type, record, protocol, infected, host);
    target.ReportLinesDone();

    if (infected) {
        RunInfectedAlertRule(target);
    } else {
        RunWarningRule(target);
    }
    return 0;
}

}  // namespace vellox
