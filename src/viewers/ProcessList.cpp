#include "viewers/ProcessList.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "viewers/ProcessEnum.h"
#include "viewers/TextFormat.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

void AddDetails(const CProcessEnum& processes, ProcessEntry* entry) {
    using namespace viewer_text;
    auto add = [entry](const char* label, std::string value) {
        entry->details.push_back({label, std::move(value), false});
    };
    std::uint32_t priorityClass = 0;
    if (processes.QueryPriorityClass(&priorityClass) && priorityClass != 0) {
        add(kLabelPriorityClass, PriorityClassText(priorityClass));
    }
    std::uint32_t version = 0;
    if (processes.QueryProcessVersion(&version) && version != 0) {
        add(kLabelVersion, FormatText(kVersionFormat, static_cast<int>(version >> 16),
                                      static_cast<int>(version & 0xFFFF)));
    }
    std::time_t created = 0;
    if (processes.QueryCreationTime(&created))
        add(kLabelCreationTime, FormatLocalDateTime(created));
    std::uint64_t time = 0;
    if (processes.QueryKernelTime(&time) && time != 0) {
        add(kLabelKernelTime, FormatText(kMillisecondsFormat, static_cast<long long>(time / 10000)));
    }
    if (processes.QueryUserTime(&time) && time != 0) {
        add(kLabelUserTime, FormatText(kMillisecondsFormat, static_cast<long long>(time / 10000)));
    }
}

}  // namespace

std::string PriorityClassText(std::uint32_t priorityClass) {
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

std::string FormatLocalDateTime(std::time_t time) {
    std::tm local{};
    if (!::localtime_r(&time, &local)) return std::string();
    char text[128];
    std::size_t size = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, size);
}

bool CollectProcesses(const ProcessListSources& sources, std::vector<ProcessEntry>* entries) {
    using namespace viewer_text;
    CProcessEnum processes(*sources.procFs);
    if (!processes.EnumAll()) return false;
    entries->clear();
    do {
        const std::uint32_t pid = processes.CurrentId();
        std::string path;
        if (!CanQueryProcess(pid, *sources.procFs) || !processes.GetProcessPath(&path)) continue;
        if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
        ProcessEntry entry;
        entry.pid = pid;
        std::size_t slash = path.find_last_of("/\\");
        entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
        entry.details.push_back({kLabelProcessId, FormatText(kProcessIdFormat, pid), false});
        static constexpr char kSystemRoot[] = "\\SystemRoot";
        if (path.rfind(kSystemRoot, 0) == 0 && !sources.windowsDirectory.empty()) {
            path = sources.windowsDirectory + path.substr(sizeof kSystemRoot - 1);
        }
        entry.fullPath = path;
        entry.details.push_back({kLabelFullPath, path, true});
        AddDetails(processes, &entry);
        // A process that ended while it was read is left out.
        if (pid != 0 && pid != 2 && pid != static_cast<std::uint32_t>(::getpid()) &&
            !sources.procFs->MayInspect(pid)) {
            continue;
        }
        entries->push_back(std::move(entry));
    } while (processes.Next());

    if (sources.versionInfo) {
        std::vector<std::string> paths;
        for (const ProcessEntry& entry : *entries) paths.push_back(entry.fullPath);
        std::vector<std::optional<VersionStrings>> versions = sources.versionInfo->Lookup(paths);
        for (std::size_t i = 0; i < entries->size(); ++i) {
            if (!versions[i]) continue;
            (*entries)[i].hasVersionInfo = true;
            (*entries)[i].version = *versions[i];
        }
    }
    return true;
}

bool ParseProcessId(const std::string& text, std::uint32_t* pid) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *pid, 10);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

TerminateOutcome TerminateProcessConfirmed(const std::string& processIdText, Prompter& prompter,
                                           const ProcessKiller& kill) {
    using namespace viewer_text;
    if (prompter.Show(kConfirmTerminate, kCaption, PromptButtons::YesNo, PromptIcon::Question) !=
        kAnswerYes) {
        return TerminateOutcome::Declined;
    }
    std::uint32_t pid = 0;
    int error = 0;
    // A text that is no ID addresses no process.
    KillStep failed = ParseProcessId(processIdText, &pid) ? kill(pid, &error) : KillStep::Open;
    if (failed == KillStep::Open && error == 0) error = ESRCH;
    if (failed == KillStep::None) return TerminateOutcome::Terminated;
    const char* format = failed == KillStep::Open ? kOpenProcessFailed : kTerminateProcessFailed;
    prompter.Show(FormatText(format, static_cast<unsigned long>(error)), kCaption,
                  PromptButtons::Ok, PromptIcon::None);
    prompter.Show(kUnableToTerminate, kCaption, PromptButtons::Ok, PromptIcon::Error);
    return TerminateOutcome::Failed;
}

}  // namespace vellox
