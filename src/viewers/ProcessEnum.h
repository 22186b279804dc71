#pragma once
// The process enumerator the Process page walks: the IDs of one enumeration
// with a cursor, and the per-process queries, over /proc.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/ProcFs.h"

namespace vellox {

// Linux takes the path the design gives the NT family. Every process whose
// /proc entry can be read is listed; what needs the rights of its user (the
// program file) is read only where the viewer has them.
extern const bool IsWindowsNT;

// The priority class numbers the list names.
inline constexpr std::uint32_t kNormalPriorityClass = 32;
inline constexpr std::uint32_t kIdlePriorityClass = 64;
inline constexpr std::uint32_t kHighPriorityClass = 128;
inline constexpr std::uint32_t kRealtimePriorityClass = 256;
inline constexpr std::uint32_t kBelowNormalPriorityClass = 16384;
inline constexpr std::uint32_t kAboveNormalPriorityClass = 32768;

// The class a scheduling policy and nice value come closest to.
std::uint32_t PriorityClassFromScheduling(unsigned policy, long nice);

// True for the program's own ID, 0 and 2; otherwise whether the process's
// /proc entry can be read (its status names its user).
bool CanQueryProcess(std::uint32_t pid, const ProcFs& procFs);

class CProcessEnum {
  public:
    // `procFs` must outlive the enumerator.
    explicit CProcessEnum(const ProcFs& procFs);
    virtual ~CProcessEnum() = default;

    // Lists every process; false, with an empty list, when /proc can't be read.
    bool EnumAll();
    // Moves to the next ID; false at the end or without an enumeration.
    bool Next();

    std::uint32_t CurrentId() const { return currentId_; }
    bool IsValid() const { return valid_; }
    const std::vector<std::uint32_t>& ProcessIds() const { return ids_; }

    // The program file. False when it cannot be read: `error` (when given)
    // is EACCES when the viewer lacks the rights of the process's user,
    // otherwise what the system said (ENOENT for a kernel thread or a zombie).
    bool GetProcessPath(std::string* path, int* error = nullptr) const;
    // The scheduling policy and nice value, from which the priority class
    // follows (PriorityClassFromScheduling).
    bool QueryScheduling(unsigned* policy, long* nice) const;
    bool QueryCreationTime(std::time_t* creationTime) const;
    // Processor times in units of 100 ns.
    bool QueryKernelTime(std::uint64_t* time) const;
    bool QueryUserTime(std::uint64_t* time) const;
    // The kernel version the program file expects (major << 16 | minor), 0
    // when unknown; always true.
    bool QueryProcessVersion(std::uint32_t* version) const;

  private:
    bool QueryTicks(std::uint64_t ProcStat::*field, std::uint64_t* time) const;
    const ProcFs& procFs_;
    std::uint32_t currentId_;
    bool valid_ = false;
    int cursor_ = -1;
    std::vector<std::uint32_t> ids_;
};

}  // namespace vellox
