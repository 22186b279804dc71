/*
 * Steps through a snapshot of the process IDs and reads facts about the current one. EnumAll takes
 * the snapshot and selects its first ID, and Next moves on; until then the current process is this
 * program itself. Queries go to the process file system when they are called, so a process that
 * has ended since the snapshot can make them fail.
 */
#include "viewers/ProcessEnum.h"

#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include "viewers/ViewerMessages.h"

namespace vellox {

const bool IsWindowsNT = true;

namespace {

std::uint32_t OwnId() { return static_cast<std::uint32_t>(::getpid()); }

// At 100 ticks a second one tick is 100000 units, so 250 ticks give 25000000, or 2.5 seconds.
// Dividing first keeps the product small.
std::uint64_t TicksToHundredNs(std::uint64_t ticks) {
    long perSecond = ::sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) perSecond = 100;
    return ticks * (10000000 / static_cast<std::uint64_t>(perSecond));
}

}  // namespace

// The policy outranks the nice value: a real-time policy wins at any nice, and SCHED_IDLE is idle
// even at a negative one. Otherwise 10 and up is idle, 1 to 9 below normal, 0 normal, -1 to -9
// above normal, and -10 or lower high.
std::uint32_t PriorityClassFromScheduling(unsigned policy, long nice) {
    constexpr unsigned kSchedDeadline = 6;
    if (policy == SCHED_FIFO || policy == SCHED_RR || policy == kSchedDeadline) {
        return kRealtimePriorityClass;
    }
    if (policy == SCHED_IDLE || nice >= 10) return kIdlePriorityClass;
    if (nice > 0) return kBelowNormalPriorityClass;
    if (nice == 0) return kNormalPriorityClass;
    if (nice > -10) return kAboveNormalPriorityClass;
    return kHighPriorityClass;
}

bool CanQueryProcess(std::uint32_t pid, const ProcFs& procFs) {
    // These IDs are answered without reading anything; for others a readable real user ID decides.
    if (pid == OwnId() || pid == 0 || pid == 2) return true;
    return procFs.ReadRealUid(pid).has_value();
}

CProcessEnum::CProcessEnum(const ProcFs& procFs) : procFs_(procFs), currentId_(OwnId()) {}

// A failed or empty listing leaves the list empty and valid_ false, so Next refuses to move, while
// the current ID keeps its earlier value.
bool CProcessEnum::EnumAll() {
    ids_.clear();
    valid_ = false;
    cursor_ = -1;
    if (!procFs_.ListPids(&ids_) || ids_.empty()) {
        ids_.clear();
        return false;
    }
    cursor_ = 0;
    currentId_ = ids_[0];
    valid_ = true;
    return true;
}

// At the end the cursor stays on the last ID, so queries still answer for that process.
bool CProcessEnum::Next() {
    if (!valid_ || cursor_ + 1 >= static_cast<int>(ids_.size())) return false;
    ++cursor_;
    currentId_ = ids_[static_cast<std::size_t>(cursor_)];
    return true;
}

bool CProcessEnum::GetProcessPath(std::string* path, int* error) const {
    int failure = 0;
    if (currentId_ == OwnId()) {
        char buffer[PATH_MAX];
        ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
        // incomplete and is refused.
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) return false;
        path->assign(buffer, static_cast<std::size_t>(size));
        return true;
    }
    // A refused inspection reports EACCES without trying the link; otherwise the link read
    // supplies its own error.
    if (!procFs_.MayInspect(currentId_)) {
        failure = EACCES;
    } else if (procFs_.ReadExePath(currentId_, path, &failure)) {
        return true;
    }
    // The idle task has no /proc entry on Linux; an ID 0 still gets the name.
    if (currentId_ == 0) {
        *path = viewer_text::kSystemIdleProcess;
        return true;
    }
    if (error != nullptr) *error = failure;
    return false;
}

bool CProcessEnum::QueryScheduling(unsigned* policy, long* nice) const {
    std::optional<ProcStat> stat = procFs_.ReadStat(currentId_);
    if (!stat) return false;
    *policy = stat->policy;
    *nice = stat->nice;
    return true;
}

// Start ticks count from boot: with boot at 1000 and 12345 ticks at 100 a second, the result is
// 1123, the fraction dropped.
bool CProcessEnum::QueryCreationTime(std::time_t* creationTime) const {
    std::optional<ProcStat> stat = procFs_.ReadStat(currentId_);
    std::optional<std::int64_t> boot = procFs_.BootTime();
    if (!stat || !boot) return false;
    long perSecond = ::sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) perSecond = 100;
    *creationTime = static_cast<std::time_t>(
        *boot +
        static_cast<std::int64_t>(stat->startTicks / static_cast<std::uint64_t>(perSecond)));
    return true;
}

bool CProcessEnum::QueryKernelTime(std::uint64_t* time) const {
    return QueryTicks(&ProcStat::kernelTicks, time);
}

bool CProcessEnum::QueryUserTime(std::uint64_t* time) const {
    return QueryTicks(&ProcStat::userTicks, time);
}

// The member pointer selects which counter of the stat record is converted, so kernel and user
// time share one path.
bool CProcessEnum::QueryTicks(std::uint64_t ProcStat::*field, std::uint64_t* time) const {
    std::optional<ProcStat> stat = procFs_.ReadStat(currentId_);
    if (!stat) return false;
    *time = TicksToHundredNs((*stat).*field);
    return true;
}

// The result is true even when the process may not be inspected; the version is then 0.
bool CProcessEnum::QueryProcessVersion(std::uint32_t* version) const {
    *version = 0;
    if (currentId_ == OwnId()) {
        *version = ElfAbiVersionOfFile("/proc/self/exe");
    } else if (procFs_.MayInspect(currentId_)) {
        *version = ElfAbiVersionOfFile(procFs_.ExeFilePath(currentId_));
    }
    return true;
}

}  // namespace vellox
