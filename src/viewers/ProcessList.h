#pragma once
// What the Process page shows, without the page: one row per process with its
// version columns and detail rows, and the confirmed termination of one.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PackageVersionInfo.h"
#include "platform/ProcFs.h"
#include "platform/Prompter.h"

namespace vellox {

// A detail row: label in column 0, value in column 1.
struct ProcessDetail {
    std::string label;
    std::string value;
    bool pathEllipsis = false;  // the value is shortened in the middle
    std::string tip;            // why the value is missing ("—"); empty otherwise
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    // Column 0: the text after the path's last separator; without a path,
    // the kernel's name for the process.
    std::string name;
    std::string fullPath;  // empty when it cannot be read
    // Why the program file is not shown; empty when it is.
    std::string pathTip;
    bool kernelThread = false;
    bool hasVersionInfo = false;
    VersionStrings version;  // columns 1 to 4 when hasVersionInfo
    std::vector<ProcessDetail> details;

    // The columns beside the version strings; unknown values stay empty.
    std::uint64_t startTicks = 0;  // identifies the process beside its ID (0: unknown)
    std::string user;
    double cpuPercent = -1;  // over its lifetime, as ps shows it; < 0: unknown
    std::uint64_t residentBytes = 0;
    bool hasResident = false;
    std::string commandLine;
    // Why the program file's place is suspicious; empty when it is not.
    std::string warning;
};

struct ProcessListSources {
    const ProcFs* procFs = nullptr;
    // Null: no version look-ups (the columns stay empty).
    const PackageVersionInfo* versionInfo = nullptr;
    // Stands for a leading "\SystemRoot" of a path (WindowsDirectory());
    // empty when there is none.
    std::string windowsDirectory;
};

// Enumerates and reads every process in the system's order whose /proc entry
// can be read, kernel threads other than PID 2 (which stands for them) left
// out. What needs rights the viewer lacks is "—" with a tip. False when the
// enumeration fails: the page keeps its rows.
bool CollectProcesses(const ProcessListSources& sources, std::vector<ProcessEntry>* entries);

// "NORMAL_PRIORITY_CLASS (32)", ..., "Unknown (16384)".
std::string PriorityClassText(std::uint32_t priorityClass);
// The class of a scheduling policy and nice value with what it stands for
// on Linux: "NORMAL_PRIORITY_CLASS (32), nice 0", "REALTIME_PRIORITY_CLASS
// (256), real-time scheduling (SCHED_FIFO)".
std::string PriorityText(unsigned policy, long nice);
// Date and time in the current locale.
std::string FormatLocalDateTime(std::time_t time);

// Why a process running `exePath` (the exe link's target) deserves a look:
// the program file was deleted, it is a memfd, or its folder is /tmp,
// /var/tmp, /dev/shm (or below) or one that anyone may write in. Empty when
// none of these holds. `worldWritable` says whether a folder is writable by
// everyone (tests give their own).
std::string SuspiciousProgramPlace(const std::string& exePath,
                                   const std::function<bool(const std::string&)>& worldWritable);
bool IsWorldWritableFolder(const std::string& folder);

// Outside text (a command line, a process or file name) on one line of a
// list: line breaks and tabs as "\n" and "\t", a backslash doubled, other
// control characters as "?". Else a process could stretch its row over the
// page and push the others out of sight.
std::string OneLine(std::string_view text);

// "12.3 MiB" and "4.5".
std::string FormatResident(std::uint64_t bytes);
std::string FormatCpu(double percent);

// The Process ID row's text back as the ID ("%u" round trip); false when it
// is no 32-bit decimal number.
bool ParseProcessId(const std::string& text, std::uint32_t* pid);

enum class TerminateOutcome { Declined, Failed, Terminated };
using ProcessKiller =
    std::function<KillStep(std::uint32_t pid, std::uint64_t startTicks, int* error)>;
KillStep KillListedProcess(std::uint32_t pid, std::uint64_t startTicks, int* error);

// The row to terminate: its Process ID row's text, its name, and the start
// time it had when the list was read (0: unknown, not checked); its user and
// whether it is a kernel thread explain a refusal.
struct TerminateTarget {
    std::string processIdText;
    std::string name;
    std::uint64_t startTicks = 0;
    std::string user;
    bool kernelThread = false;
};

// Asks for confirmation naming the process and its ID, ends the process and
// shows the failure messages, each with a line that says what went wrong. A process that no longer
// has the start time of the list is refused with its own message: its ID was reused. On Terminated
// the page removes the row.
TerminateOutcome TerminateProcessConfirmed(const TerminateTarget& target, Prompter& prompter,
                                           const ProcessKiller& kill = KillListedProcess);
// The question asked before a termination.
std::string TerminateQuestion(const TerminateTarget& target);
// The line after a failed termination's error number: what `error` means for
// `target` (`viewer` is the name of the user who asked).
std::string TerminateFailureReason(const TerminateTarget& target, std::uint32_t pid, int error,
                                   const std::string& viewer);
// The name of a user, or the number when the system knows no name.
std::string UserName(uid_t uid);

}  // namespace vellox
