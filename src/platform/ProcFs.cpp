/*
 * Reads process facts from text files under a root folder and ends processes by signal. The ProcFs
 * readers build a path, fetch the file with ReadTextFile and leave the larger formats to free
 * functions that parse memory alone. KillProcessThrough makes its system calls through a
 * ProcessSignals object in a fixed order: open a handle, compare the start time, rule out targets
 * that ignore the signal, send, close. The start time it compares comes from the same stat parser
 * that ReadStat uses, so both count in the same clock ticks.
 */
#include "platform/ProcFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellox {

namespace {

// from_chars stops at the first character that doesn't fit, so "12ab" yields 12 but fails the end
// test. Leading blanks and a plus sign are refused, and a number too large for T fails instead of
// wrapping.
template <typename T>
bool ParseNumber(std::string_view text, T* value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The parts are views into `text`, so the caller's buffer must outlive them. Runs of blanks, also
// at either end, give no empty parts.
std::vector<std::string_view> SplitBlanks(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

// Line `name` of a "Name:\tvalue" file such as status, or of "name value" lines.
std::optional<std::string_view> FindLine(std::string_view text, std::string_view prefix) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack a newline; pos then moves past the end and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Matches at the start of a line only. substr shortens itself on a line shorter than the
        // prefix, which then simply compares unequal.
        if (line.substr(0, prefix.size()) == prefix) return line.substr(prefix.size());
        pos = end + 1;
    }
    return std::nullopt;
}

// Checks no bounds: offset + size must lie within `image`. Bytes are taken most significant first,
// so the little-endian pair 34 12 gives 0x12, then 0x1234.
std::uint64_t ReadUnsigned(std::string_view image, std::size_t offset, std::size_t size,
                           bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Without the cast a signed char of 0x80 or more would spread its sign bits over the bytes
        // already gathered.
        auto byte = static_cast<std::uint8_t>(image[offset + (bigEndian ? i : size - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace

// A file longer than `limit` is cut there and still counts as read. After a read error the result
// is false, but `text` keeps what had arrived.
bool ReadTextFile(const std::string& path, std::string* text, std::size_t limit) {
    text->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    while (text->size() < limit) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - text->size()));
        // A signal arriving before any data is no failure, so the read is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            break;
        }
        // Only a read of 0 bytes marks the end; a short read doesn't, as the content may come in
        // pieces.
        if (got == 0) break;
        text->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

std::optional<ProcStat> ParseProcStat(std::string_view text) {
    std::size_t open = text.find('(');
    // The last ")" closes the name, because the name itself may contain one: "7 (a) b) S" gives
    // "a) b".
    std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    ProcStat stat;
    stat.comm = std::string(text.substr(open + 1, close - open - 1));
    // Field 3 (state) is the first one after the command name.
    std::vector<std::string_view> fields = SplitBlanks(text.substr(close + 1));
    // An index here is the field number minus 3: fields[19] is field 22, the start time, so 20
    // entries are the least that will do.
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    stat.state = fields[0][0];
    if (!ParseNumber(fields[6], &stat.flags) || !ParseNumber(fields[11], &stat.userTicks) ||
        !ParseNumber(fields[12], &stat.kernelTicks) || !ParseNumber(fields[16], &stat.nice) ||
        !ParseNumber(fields[19], &stat.startTicks)) {
        return std::nullopt;
    }
    // Field 41 may be absent, which leaves the policy at 0; if present but malformed, it rejects
    // the whole line.
    if (fields.size() > 38 && !ParseNumber(fields[38], &stat.policy)) return std::nullopt;
    return stat;
}

std::optional<std::vector<uid_t>> ParseStatusUids(std::string_view text) {
    std::optional<std::string_view> line = FindLine(text, "Uid:");
    if (!line) return std::nullopt;
    std::vector<uid_t> uids;
    for (std::string_view part : SplitBlanks(*line)) {
        uid_t uid = 0;
        if (!ParseNumber(part, &uid)) return std::nullopt;
        uids.push_back(uid);
    }
    // MayInspect reads the first three entries without checking the count again, so it relies on
    // this test.
    if (uids.size() < 3) return std::nullopt;
    return uids;
}

std::optional<std::int64_t> ParseBootTime(std::string_view text) {
    // The blank belongs to the prefix because ParseNumber accepts no leading blank: "btime
    // 1700000000" must leave digits only.
    std::optional<std::string_view> line = FindLine(text, "btime ");
    std::int64_t seconds = 0;
    if (!line || !ParseNumber(*line, &seconds)) return std::nullopt;
    return seconds;
}

// Walks the program headers to the note segments, then the notes in each, and returns at the first
// matching tag. The image may be just the start of a file, so the headers can name offsets that
// lie beyond it.
std::uint32_t ElfAbiVersion(std::string_view image) {
    constexpr std::uint32_t kPtNote = 4;
    constexpr std::uint32_t kNtGnuAbiTag = 1;
    if (image.size() < 52 || image.substr(0, 4) !=
                                 "\x7f"
                                 "ELF")
        return 0;
    // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order; together they
    // settle the field offsets and widths used below.
    const bool is64 = image[4] == 2;
    if (image[4] != 1 && !is64) return 0;
    const bool big = image[5] == 2;
    // The 52 bytes tested above are a whole 32-bit header only; the 64-bit one takes 64, and its
    // fields at 54 and 56 are read next.
    if (is64 && image.size() < 64) return 0;
    const std::uint64_t phoff =
        is64 ? ReadUnsigned(image, 32, 8, big) : ReadUnsigned(image, 28, 4, big);
    const std::uint64_t phentsize = ReadUnsigned(image, is64 ? 54 : 42, 2, big);
    const std::uint64_t phnum = ReadUnsigned(image, is64 ? 56 : 44, 2, big);
    // A smaller entry would let the field reads below run past the part that the loop checks. A
    // larger one is accepted and used as the stride.
    if (phentsize < (is64 ? 56u : 32u)) return 0;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t ph = phoff + i * phentsize;
        // phoff is tested on its own because the sum in ph could wrap and look small. Once one
        // header doesn't fit, no later one can, so the walk ends.
        if (phoff > image.size() || ph > image.size() || image.size() - ph < phentsize) break;
        if (ReadUnsigned(image, ph, 4, big) != kPtNote) continue;
        const std::uint64_t offset =
            is64 ? ReadUnsigned(image, ph + 8, 8, big) : ReadUnsigned(image, ph + 4, 4, big);
        const std::uint64_t size =
            is64 ? ReadUnsigned(image, ph + 32, 8, big) : ReadUnsigned(image, ph + 16, 4, big);
        const std::uint64_t align =
            is64 ? ReadUnsigned(image, ph + 48, 8, big) : ReadUnsigned(image, ph + 28, 4, big);
        const std::uint64_t pad = align == 8 ? 8 : 4;
        // Written as a subtraction because offset + size could overflow. Such a segment is
        // skipped, not the end of the search, as a later one may lie within the image.
        if (offset > image.size() || size > image.size() - offset) continue;
        std::string_view notes = image.substr(offset, size);
        std::uint64_t pos = 0;
        while (notes.size() - pos >= 12) {
            const std::uint64_t nameSize = ReadUnsigned(notes, pos, 4, big);
            const std::uint64_t descSize = ReadUnsigned(notes, pos + 4, 4, big);
            const std::uint64_t type = ReadUnsigned(notes, pos + 8, 4, big);
            const std::uint64_t nameAt = pos + 12;
            const std::uint64_t descAt = nameAt + (nameSize + pad - 1) / pad * pad;
            // Both sizes come from the file. descAt is tested before it is subtracted, and the
            // break gives up this segment only; the outer loop goes on.
            if (nameSize > notes.size() || descSize > notes.size() || descAt > notes.size() ||
                descSize > notes.size() - descAt) {
                break;
            }
            // The name's size counts its closing NUL, hence the explicit length of 4. The first
            // descriptor word names the system, 0 for Linux; major and minor follow.
            if (type == kNtGnuAbiTag && nameSize == 4 &&
                notes.substr(nameAt, 4) == std::string_view("GNU\0", 4) && descSize >= 16 &&
                ReadUnsigned(notes, descAt, 4, big) == 0) {
                const std::uint64_t major = ReadUnsigned(notes, descAt + 4, 4, big);
                const std::uint64_t minor = ReadUnsigned(notes, descAt + 8, 4, big);
                // 3.2 gives 3 * 65536 + 2 = 196610. The masks keep an oversized number from
                // spilling into the other half.
                return static_cast<std::uint32_t>(((major & 0xFFFF) << 16) | (minor & 0xFFFF));
            }
            pos = descAt + (descSize + pad - 1) / pad * pad;
        }
    }
    return 0;
}

std::uint32_t ElfAbiVersionOfFile(const std::string& path) {
    // The note sits among the first headers of a program file.
    std::string image;
    // An unreadable file gives the same 0 as one without the note.
    if (!ReadTextFile(path, &image, 1 << 16)) return 0;
    return ElfAbiVersion(image);
}

ProcFs::ProcFs(std::string root) : ProcFs(std::move(root), ::geteuid()) {}

ProcFs::ProcFs(std::string root, uid_t viewerUid) : root_(std::move(root)), viewerUid_(viewerUid) {}

std::string ProcFs::PidPath(std::uint32_t pid, const char* leaf) const {
    return root_ + "/" + std::to_string(pid) + "/" + leaf;
}

std::string ProcFs::ExeFilePath(std::uint32_t pid) const { return PidPath(pid, "exe"); }

bool ProcFs::ListPids(std::vector<std::uint32_t>* pids) const {
    pids->clear();
    DIR* dir = ::opendir(root_.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        std::uint32_t pid = 0;
        // The whole name must be a number, which drops entries such as "self", "stat" and "..".
        if (ParseNumber(std::string_view(entry->d_name), &pid)) pids->push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids->begin(), pids->end());
    return true;
}

bool ProcFs::MayInspect(std::uint32_t pid) const {
    std::string status;
    if (!ReadTextFile(PidPath(pid, "status"), &status)) return false;
    std::optional<std::vector<uid_t>> uids = ParseStatusUids(status);
    if (!uids) return false;
    // Placed after the status read, so even root gets false for a process that has already ended.
    if (viewerUid_ == 0) return true;
    // The fourth ID, used for file access, is not compared.
    return std::all_of(uids->begin(), uids->begin() + 3,
                       [this](uid_t u) { return u == viewerUid_; });
}

bool ProcFs::ReadExePath(std::uint32_t pid, std::string* path, int* error) const {
    char buffer[PATH_MAX];
    ssize_t size = ::readlink(ExeFilePath(pid).c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without saying so, so a completely filled buffer is refused as
    // possibly incomplete.
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) {
        if (error != nullptr) *error = size < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    path->assign(buffer, static_cast<std::size_t>(size));
    return true;
}

std::optional<ProcStat> ProcFs::ReadStat(std::uint32_t pid) const {
    std::string text;
    if (!ReadTextFile(PidPath(pid, "stat"), &text)) return std::nullopt;
    return ParseProcStat(text);
}

std::optional<std::int64_t> ProcFs::BootTime() const {
    std::string text;
    if (!ReadTextFile(root_ + "/stat", &text)) return std::nullopt;
    return ParseBootTime(text);
}

std::optional<double> ProcFs::Uptime() const {
    std::string text;
    if (!ReadTextFile(root_ + "/uptime", &text)) return std::nullopt;
    char* end = nullptr;
    // strtod stops at the blank after the first number, leaving the rest of the line unread; an
    // `end` still at the start means no number was found.
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || seconds < 0) return std::nullopt;
    return seconds;
}

bool ProcFs::ReadCommandLine(std::uint32_t pid, std::string* line) const {
    std::string text;
    if (!ReadTextFile(PidPath(pid, "cmdline"), &text, 1 << 16) || text.empty()) return false;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // The closing NULs are gone by now, otherwise the line would end in blanks: "ls\0-l\0" becomes
    // "ls -l".
    std::replace(text.begin(), text.end(), '\0', ' ');
    *line = std::move(text);
    // Text of NULs alone leaves `line` empty and gives false, whereas a failed read leaves `line`
    // as it was.
    return !line->empty();
}

std::optional<std::uint64_t> ProcFs::ReadResidentBytes(std::uint32_t pid) const {
    std::string text;
    if (!ReadTextFile(PidPath(pid, "statm"), &text, 4096)) return std::nullopt;
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (std::sscanf(text.c_str(), "%lu %lu", &size, &resident) != 2) return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    // The second number of statm counts pages: 1500 pages of 4096 bytes give 6144000.
    return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

std::optional<uid_t> ProcFs::ReadRealUid(std::uint32_t pid) const {
    std::string text;
    if (!ReadTextFile(PidPath(pid, "status"), &text)) return std::nullopt;
    std::optional<std::vector<uid_t>> uids = ParseStatusUids(text);
    if (!uids || uids->empty()) return std::nullopt;
    return (*uids)[0];
}

// On a kernel without this call the result is -1 with ENOSYS, which sends KillProcessThrough to
// its fallback. An opened handle must go to CloseHandle.
long ProcessSignals::OpenHandle(pid_t pid) { return ::syscall(SYS_pidfd_open, pid, 0); }

int ProcessSignals::SendKill(long handle) {
    return static_cast<int>(
        ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle), SIGKILL, nullptr, 0));
}

void ProcessSignals::CloseHandle(long handle) { ::close(static_cast<int>(handle)); }

// Signal 0 delivers nothing; it only tests that the process exists and may be signalled.
int ProcessSignals::Probe(pid_t pid) { return ::kill(pid, 0); }

int ProcessSignals::KillById(pid_t pid) { return ::kill(pid, SIGKILL); }

// Uses the default root, so the checks before a kill look at the live /proc, whatever root other
// ProcFs objects have.
std::optional<ProcStat> ProcessSignals::Stat(std::uint32_t pid) { return ProcFs().ReadStat(pid); }

namespace {

// The kernel drops SIGKILL for this namespace's init and for kernel threads.
bool IgnoresKill(std::uint32_t pid, ProcessSignals& calls) {
    // A dropped signal still reports success, so these targets must be found beforehand or a kill
    // that never happened would be reported as done. If the stat can't be read, the process counts
    // as an ordinary one.
    if (pid == 1) return true;
    std::optional<ProcStat> stat = calls.Stat(pid);
    return stat && stat->IsKernelThread();
}

}  // namespace

namespace {

// Whether the process now behind `pid` is the one that started at `startTicks`.
bool StillTheSameProcess(std::uint32_t pid, std::uint64_t startTicks, ProcessSignals& calls) {
    // 0 means the caller knows no start time; the check then passes without reading anything.
    if (startTicks == 0) return true;
    std::optional<ProcStat> stat = calls.Stat(pid);
    // An unreadable stat fails too, so a process that has just ended is reported as Stale and gets
    // no signal.
    return stat && stat->startTicks == startTicks;
}

}  // namespace

KillStep KillProcess(std::uint32_t pid, std::uint64_t startTicks, int* error) {
    ProcessSignals system;
    return KillProcessThrough(pid, startTicks, error, system);
}

KillStep KillProcessThrough(std::uint32_t pid, std::uint64_t startTicks, int* error,
                            ProcessSignals& calls) {
    *error = 0;
    // 0 and the values that turn negative as pid_t would address process
    // groups or every process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
        *error = ESRCH;
        return KillStep::Open;
    }
    const auto target = static_cast<pid_t>(pid);
    long fd = calls.OpenHandle(target);
    // Only a missing system call leads to signalling by number. Other failures, such as ESRCH for
    // an ended process, are reported as the open step below.
    if (fd < 0 && errno == ENOSYS) {
        // Kernels before 5.3: check, then signal by number.
        if (calls.Probe(target) != 0) {
            *error = errno;
            return KillStep::Open;
        }
        // Identity comes before IgnoresKill, so a reused ID is reported as Stale and not as a
        // refusal that concerns some other process.
        if (!StillTheSameProcess(pid, startTicks, calls)) return KillStep::Stale;
        if (IgnoresKill(pid, calls)) {
            *error = EPERM;
            return KillStep::Terminate;
        }
        if (calls.KillById(target) != 0) {
            *error = errno;
            return KillStep::Terminate;
        }
        return KillStep::None;
    }
    if (fd < 0) {
        *error = errno;
        return KillStep::Open;
    }
    // The handle pins the process: checked after it is open, the start time
    // belongs to the very process the signal reaches.
    KillStep step = KillStep::None;
    if (!StillTheSameProcess(pid, startTicks, calls)) {
        step = KillStep::Stale;
    } else if (IgnoresKill(pid, calls)) {
        *error = EPERM;
        step = KillStep::Terminate;
    } else if (calls.SendKill(fd) != 0) {
        *error = errno;
        step = KillStep::Terminate;
    }
    // The failures above set `step` instead of returning, so the handle is closed on each of these
    // paths. errno was copied before this point because closing may change it.
    calls.CloseHandle(fd);
    return step;
}

}  // namespace vellox
