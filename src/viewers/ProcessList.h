#pragma once
// What the Process page shows, without the page: one row per process with its
// version columns and detail rows, and the confirmed termination of one.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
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
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string name;  // column 0: the text after the path's last separator
    std::string fullPath;
    bool hasVersionInfo = false;
    VersionStrings version;  // columns 1 to 4 when hasVersionInfo
    std::vector<ProcessDetail> details;
};

struct ProcessListSources {
    const ProcFs* procFs = nullptr;
    // Null: no version look-ups (the columns stay empty).
    const PackageVersionInfo* versionInfo = nullptr;
    // Stands for a leading "\SystemRoot" of a path (WindowsDirectory());
    // empty when there is none.
    std::string windowsDirectory;
};

// Enumerates and reads every process in the system's order. False when the
// enumeration fails: the page keeps its rows.
bool CollectProcesses(const ProcessListSources& sources, std::vector<ProcessEntry>* entries);

// "NORMAL_PRIORITY_CLASS (32)", ..., "Unknown (16384)".
std::string PriorityClassText(std::uint32_t priorityClass);
// Date and time in the current locale.
std::string FormatLocalDateTime(std::time_t time);

// The Process ID row's text back as the ID ("%u" round trip); false when it
// is no 32-bit decimal number.
bool ParseProcessId(const std::string& text, std::uint32_t* pid);

enum class TerminateOutcome { Declined, Failed, Terminated };
using ProcessKiller = std::function<KillStep(std::uint32_t pid, int* error)>;

// Asks for confirmation, ends the process whose Process ID row reads
// `processIdText`, and shows the failure messages. On Terminated the page
// removes the row.
TerminateOutcome TerminateProcessConfirmed(const std::string& processIdText, Prompter& prompter,
                                           const ProcessKiller& kill = KillProcess);

}  // namespace vellox
