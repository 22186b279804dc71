/*
 * Builds the rows of a process list from /proc and ends a chosen process once the user confirms.
 * CollectProcesses walks a CProcessEnum, fills one ProcessEntry for each process it keeps, and
 * looks up package versions for the finished list in one go. Small helpers turn raw values into
 * row text or explain why a value is missing or a program's place is doubtful.
 * TerminateProcessConfirmed works from a TerminateTarget: it parses the ID text back and hands the
 * start ticks to the killer with it, so a reused ID can be told apart.
 */
#include "viewers/ProcessList.h"

#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "viewers/ProcessEnum.h"
#include "viewers/TextFormat.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

// Who may see or end a process of `user`.
std::string OwnerOrRoot(const std::string& user) {
    using namespace viewer_text;
    return user == kRootUser ? std::string(kRootUser) : FormatText(kOwnerOrRoot, user.c_str());
}

// Appends rows in display order; a query that fails leaves its row out. The entry's user must
// already be set, because the hidden-version tip names it.
void AddDetails(const CProcessEnum& processes, bool programHidden, ProcessEntry* entry) {
    using namespace viewer_text;
    auto add = [entry](const char* label, std::string value) {
        entry->details.push_back({label, std::move(value), false, {}});
    };
    unsigned policy = 0;
    long nice = 0;
    if (processes.QueryScheduling(&policy, &nice) &&
        PriorityClassFromScheduling(policy, nice) != 0) {
        add(kLabelPriorityClass, PriorityText(policy, nice));
    }
    std::uint32_t version = 0;
    if (programHidden) {
        // Read from the program file, which the viewer may not open.
        entry->details.push_back({kLabelVersion, kHiddenValue, false,
                                  FormatText(kVersionHiddenTip, OwnerOrRoot(entry->user).c_str())});
    } else if (processes.QueryProcessVersion(&version) && version != 0) {
        // The high 16 bits are the major number and the low 16 the minor: 196610 is 3 * 65536 + 2
        // and shows as 3.2.
        add(kLabelVersion, FormatText(kVersionFormat, static_cast<int>(version >> 16),
                                      static_cast<int>(version & 0xFFFF)) +
                               kKernelVersionNote);
    }
    std::time_t created = 0;
    if (processes.QueryCreationTime(&created))
        add(kLabelCreationTime, FormatLocalDateTime(created));
    std::uint64_t time = 0;
    // Times count 100 ns units, 10000 to the millisecond: 25000000 shows as 2500 ms. A zero time
    // gets no row.
    if (processes.QueryKernelTime(&time) && time != 0) {
        add(kLabelKernelTime,
            FormatText(kMillisecondsFormat, static_cast<long long>(time / 10000)));
    }
    if (processes.QueryUserTime(&time) && time != 0) {
        add(kLabelUserTime, FormatText(kMillisecondsFormat, static_cast<long long>(time / 10000)));
    }
}

}  // namespace

// The name is copied into the returned string before the local buffer goes away. A failed look-up,
// including an entry too big for the buffer, falls back to the number, as does an unknown ID.
std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

namespace {

void AddColumns(const ProcFs& procFs, const ProcStat* stat, ProcessEntry* entry) {
    const std::uint32_t pid = entry->pid;
    procFs.ReadCommandLine(pid, &entry->commandLine);
    if (std::optional<std::uint64_t> resident = procFs.ReadResidentBytes(pid)) {
        entry->residentBytes = *resident;
        entry->hasResident = true;
    }
    // Without a stat line startTicks stays 0 and cpuPercent stays -1, the values that mean
    // unknown.
    if (stat == nullptr) return;
    entry->startTicks = stat->startTicks;
    long perSecond = ::sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) perSecond = 100;
    const std::optional<double> uptime = procFs.Uptime();
    if (!uptime) return;
    // Start ticks count from boot, like the uptime. With 100 ticks a second, an uptime of 1000 s
    // and startTicks 90000, the process has run for 100 s; 2000 busy ticks are 20 s, so 20 %.
    // Several busy threads can push the result above 100.
    const double running = *uptime - static_cast<double>(stat->startTicks) / perSecond;
    const double busy = static_cast<double>(stat->userTicks + stat->kernelTicks) / perSecond;
    // A process started within the clock's rounding can have a running time of zero or less; this
    // avoids dividing by it.
    entry->cpuPercent = running > 0 ? 100.0 * busy / running : 0.0;
}

// A process that has ended (and not yet been collected by its parent).
bool IsZombie(char state) { return state == 'Z' || state == 'X'; }

// Why the program file of a listed process is not shown.
std::string MissingProgramReason(const ProcessEntry& entry, char state, int error) {
    using namespace viewer_text;
    // The state is tested before the error number, since a kernel thread or zombie has no program
    // file whatever the error was.
    if (entry.kernelThread) return kKernelThreadTip;
    if (IsZombie(state)) return kZombieTip;
    if (error == EACCES) return FormatText(kProgramHiddenTip, OwnerOrRoot(entry.user).c_str());
    return FormatText(kProgramUnreadableTip, std::strerror(error));
}

}  // namespace

// Follows symbolic links and tests the write bit for others, so a sticky folder with mode 1777
// counts too. A folder that can't be examined counts as not writable.
bool IsWorldWritableFolder(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & S_IWOTH) != 0;
}

std::string SuspiciousProgramPlace(const std::string& exePath,
                                   const std::function<bool(const std::string&)>& worldWritable) {
    using namespace viewer_text;
    // Must come before the deleted test: Linux shows a memfd's exe link as "/memfd:name
    // (deleted)", which would match that one as well.
    if (exePath.rfind("/memfd:", 0) == 0) return kMemfdProgram;
    static constexpr std::string_view kDeleted = " (deleted)";
    if (exePath.size() > kDeleted.size() && exePath.ends_with(kDeleted)) return kDeletedProgram;
    if (exePath.empty() || exePath[0] != '/') return std::string();
    // "/tmp/x/run" gives "/tmp/x"; a program directly in the root gives an empty folder, which the
    // next test skips.
    const std::string folder = exePath.substr(0, exePath.find_last_of('/'));
    if (!folder.empty() && worldWritable(folder)) {
        return FormatText(kWorldWritableProgram, folder.c_str());
    }
    for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) {
        const std::string prefix = shared;
        if (folder == prefix) return FormatText(kWorldWritableProgram, folder.c_str());
        // The added slash keeps a sibling such as "/tmpfiles" from matching "/tmp".
        if (folder.rfind(prefix + "/", 0) == 0) {
            return FormatText(kBelowSharedFolderProgram, shared, folder.c_str());
        }
    }
    return std::string();
}

// Works byte by byte. Bytes from 0x80 up pass unchanged, so UTF-8 text survives; the cast to
// unsigned char keeps them from looking negative and being taken for control characters.
std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c == '\\') {
            // Doubling keeps a real line break, shown as \n, distinct from a backslash and an n
            // that were in the text.
            line += "\\\\";
        } else if ((static_cast<unsigned char>(c) < 0x20) || c == 0x7f) {
            line += '?';
        } else {
            line += c;
        }
    }
    return line;
}

std::string FormatResident(std::uint64_t bytes) {
    return FormatText(viewer_text::kMemoryFormat, static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::string FormatCpu(double percent) { return FormatText(viewer_text::kCpuFormat, percent); }

std::string PriorityClassText(std::uint32_t priorityClass) {
    // Stays in force for a class without a case below, so 16384 gives "Unknown (16384)".
    const char* format = "Unknown (%d)";
    switch (priorityClass) {
        case kNormalPriorityClass:
            format = "NORMAL_PRIORITY_CLASS (%d)";
            break;
        case kIdlePriorityClass:
            format = "IDLE_PRIORITY_CLASS (%d)";
            break;
        case kHighPriorityClass:
            format = "HIGH_PRIORITY_CLASS (%d)";
            break;
        case kRealtimePriorityClass:
            format = "REALTIME_PRIORITY_CLASS (%d)";
            break;
        default:
            break;
    }
    return FormatText(format, static_cast<int>(priorityClass));
}

std::string PriorityText(unsigned policy, long nice) {
    using namespace viewer_text;
    const std::string text = PriorityClassText(PriorityClassFromScheduling(policy, nice));
    // Linux's number for this policy.
    constexpr unsigned kSchedDeadline = 6;
    switch (policy) {
        case SCHED_FIFO:
            return FormatText(kRealTimeScheduling, text.c_str(), "SCHED_FIFO");
        case SCHED_RR:
            return FormatText(kRealTimeScheduling, text.c_str(), "SCHED_RR");
        case kSchedDeadline:
            return FormatText(kRealTimeScheduling, text.c_str(), "SCHED_DEADLINE");
        case SCHED_IDLE:
            return FormatText(kIdleScheduling, text.c_str());
        default:
            return FormatText(kNiceValue, text.c_str(), nice);
    }
}

// Gives an empty string when the time can't be converted or the text doesn't fit the buffer, where
// strftime returns 0.
std::string FormatLocalDateTime(std::time_t time) {
    std::tm local{};
    if (!::localtime_r(&time, &local)) return std::string();
    char text[128];
    std::size_t size = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, size);
}

// The caller's list is cleared only after the enumeration succeeds, so a failure leaves the old
// rows in place.
bool CollectProcesses(const ProcessListSources& sources, std::vector<ProcessEntry>* entries) {
    using namespace viewer_text;
    CProcessEnum processes(*sources.procFs);
    if (!processes.EnumAll()) return false;
    entries->clear();
    // A continue in this loop still evaluates the condition, so each skipped process moves the
    // cursor on through Next().
    do {
        const std::uint32_t pid = processes.CurrentId();
        const ProcFs& procFs = *sources.procFs;
        if (!CanQueryProcess(pid, procFs)) continue;
        const std::optional<ProcStat> stat = procFs.ReadStat(pid);
        ProcessEntry entry;
        entry.pid = pid;
        entry.kernelThread = stat && stat->IsKernelThread();
        if (std::optional<uid_t> uid = procFs.ReadRealUid(pid)) entry.user = UserName(*uid);
        std::string path;
        int pathError = 0;
        const bool hasPath = processes.GetProcessPath(&path, &pathError);
        // Kernel threads have no program file: PID 2, which starts them all,
        // stands for them.
        if (!hasPath && entry.kernelThread && pid != 2) continue;
        // Without a stat line nothing names a process whose path is unknown.
        if (!hasPath && !stat) continue;
        if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
        // "/usr/bin/bash" gives "bash"; a path without a separator is used whole.
        std::size_t slash = path.find_last_of("/\\");
        entry.name = OneLine(!hasPath                     ? stat->comm
                             : slash == std::string::npos ? path
                                                          : path.substr(slash + 1));
        entry.details.push_back({kLabelProcessId, FormatText(kProcessIdFormat, pid), false, {}});
        static constexpr char kSystemRoot[] = "\\SystemRoot";
        if (path.rfind(kSystemRoot, 0) == 0 && !sources.windowsDirectory.empty()) {
            // sizeof counts the terminating null, hence the minus 1: what follows the prefix is
            // kept, its leading separator included.
            path = sources.windowsDirectory + path.substr(sizeof kSystemRoot - 1);
        }
        const bool programHidden =
            !hasPath && pathError == EACCES && !entry.kernelThread && !IsZombie(stat->state);
        if (hasPath) {
            // The entry keeps the raw path for the package look-up; the row gets the OneLine form,
            // which may differ from the real file name.
            entry.fullPath = path;
            entry.details.push_back({kLabelFullPath, OneLine(path), true, {}});
        } else {
            entry.pathTip = MissingProgramReason(entry, stat->state, pathError);
            entry.details.push_back({kLabelFullPath, kHiddenValue, false, entry.pathTip});
        }
        AddDetails(processes, programHidden, &entry);
        AddColumns(procFs, stat ? &*stat : nullptr, &entry);
        if (hasPath) {
            entry.warning = SuspiciousProgramPlace(path, IsWorldWritableFolder);
            if (!entry.warning.empty())
                entry.details.push_back({kLabelWarning, entry.warning, false, {}});
        }
        // A process that ended while it was read is left out.
        if (pid != 0 && pid != static_cast<std::uint32_t>(::getpid()) && !procFs.ReadRealUid(pid)) {
            continue;
        }
        entries->push_back(std::move(entry));
    } while (processes.Next());

    if (sources.versionInfo) {
        std::vector<std::string> paths;
        // An empty path (not readable) is owned by no package.
        for (const ProcessEntry& entry : *entries) paths.push_back(entry.fullPath);
        // Results are matched to entries by index, so paths must hold one element per entry in the
        // same order, empty ones included.
        std::vector<std::optional<VersionStrings>> versions = sources.versionInfo->Lookup(paths);
        for (std::size_t i = 0; i < entries->size(); ++i) {
            if (!versions[i]) continue;
            (*entries)[i].hasVersionInfo = true;
            (*entries)[i].version = *versions[i];
        }
    }
    return true;
}

// The whole text must be digits: "", "-1", " 7" and "12x" fail, as does 4294967296, which
// overflows. "12x" still stores 12 in *pid, so use the ID only when the result is true.
bool ParseProcessId(const std::string& text, std::uint32_t* pid) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *pid, 10);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

KillStep KillListedProcess(std::uint32_t pid, std::uint64_t startTicks, int* error) {
    return KillProcess(pid, startTicks, error);
}

std::string TerminateQuestion(const TerminateTarget& target) {
    using namespace viewer_text;
    std::uint32_t pid = 0;
    if (target.name.empty() || !ParseProcessId(target.processIdText, &pid)) {
        return kConfirmTerminate;
    }
    return FormatText(kTerminateTargetFormat, target.name.c_str(), pid) + kConfirmTerminate;
}

// For EPERM the special cases come first: init and kernel threads usually run as root, so the user
// comparison would otherwise claim that root may end them. An unknown user skips that comparison
// and gets the last reason.
std::string TerminateFailureReason(const TerminateTarget& target, std::uint32_t pid, int error,
                                   const std::string& viewer) {
    using namespace viewer_text;
    if (error == ESRCH) return kEndedAlready;
    if (error != EPERM) return FormatText(kOtherFailure, std::strerror(error));
    if (pid == 1) return kInitProcess;
    if (target.kernelThread) return kKernelThreadProcess;
    if (!target.user.empty() && target.user != viewer) {
        return FormatText(kOtherUsersProcess, target.user.c_str(),
                          OwnerOrRoot(target.user).c_str());
    }
    return kRaisedRightsProcess;
}

TerminateOutcome TerminateProcessConfirmed(const TerminateTarget& target, Prompter& prompter,
                                           const ProcessKiller& kill) {
    using namespace viewer_text;
    if (prompter.Show(TerminateQuestion(target), kCaption, PromptButtons::YesNo,
                      PromptIcon::Question) != kAnswerYes) {
        return TerminateOutcome::Declined;
    }
    std::uint32_t pid = 0;
    int error = 0;
    // A text that is no ID addresses no process.
    KillStep failed = ParseProcessId(target.processIdText, &pid)
                          ? kill(pid, target.startTicks, &error)
                          : KillStep::Open;
    // Covers text that is no ID, where no killer ran, and a killer that reports Open without an
    // error number. Both then read as "already ended".
    if (failed == KillStep::Open && error == 0) error = ESRCH;
    if (failed == KillStep::None) return TerminateOutcome::Terminated;
    // Handled apart from the other failures because there is no system error to show; one warning
    // replaces the two boxes below.
    if (failed == KillStep::Stale) {
        prompter.Show(FormatText(kProcessReplaced, target.name.c_str(), pid), kCaption,
                      PromptButtons::Ok, PromptIcon::Warning);
        return TerminateOutcome::Failed;
    }
    const char* format = failed == KillStep::Open ? kOpenProcessFailed : kTerminateProcessFailed;
    // The viewer's name comes from UserName, as the listed user's does, so the two compare equal
    // for the same user even when it is only a number. The cast matches the %lu in both formats.
    prompter.Show(FormatText(format, static_cast<unsigned long>(error)) + "\n" +
                      TerminateFailureReason(target, pid, error, UserName(::geteuid())),
                  kCaption, PromptButtons::Ok, PromptIcon::None);
    prompter.Show(kUnableToTerminate, kCaption, PromptButtons::Ok, PromptIcon::Error);
    return TerminateOutcome::Failed;
}

}  // namespace vellox
