#pragma once
// The kernel's process information under /proc, read from a root folder that
// tests point at a fixture tree. Every reader fails softly: a process that
// ends while it is read, or a malformed file, gives false.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellox {

// Reads a whole file (the /proc files report no size), at most `limit` bytes.
bool ReadTextFile(const std::string& path, std::string* text, std::size_t limit = 1 << 24);

// The fields of /proc/<pid>/stat that the process list shows.
struct ProcStat {
    // PF_KTHREAD: a kernel thread, which has no program file.
    static constexpr unsigned kKernelThreadFlag = 0x00200000;
    bool IsKernelThread() const { return (flags & kKernelThreadFlag) != 0; }

    std::string comm;
    char state = '?';
    unsigned flags = 0;             // PF_* flags of the task
    std::uint64_t userTicks = 0;    // utime
    std::uint64_t kernelTicks = 0;  // stime
    long nice = 0;
    std::uint64_t startTicks = 0;  // starttime, clock ticks after boot
    unsigned policy = 0;           // scheduling policy
};

// Parses one stat line; the command name may hold blanks and parentheses.
std::optional<ProcStat> ParseProcStat(std::string_view text);

// Real, effective, saved and file-system user IDs from a status file.
std::optional<std::vector<uid_t>> ParseStatusUids(std::string_view text);

// "btime" of /proc/stat: the boot time in seconds since the epoch.
std::optional<std::int64_t> ParseBootTime(std::string_view text);

// The expected kernel version of an ELF program file: the GNU ABI tag note's
// major and minor as major << 16 | minor; 0 when the file has no such note.
std::uint32_t ElfAbiVersion(std::string_view image);
std::uint32_t ElfAbiVersionOfFile(const std::string& path);

class ProcFs {
  public:
    // `root` stands for /proc; `viewerUid` is the user who looks (the
    // program's effective user unless a test says otherwise).
    explicit ProcFs(std::string root = "/proc");
    ProcFs(std::string root, uid_t viewerUid);

    const std::string& Root() const { return root_; }

    // The numeric entries of the root, ascending. False when it can't be read.
    bool ListPids(std::vector<std::uint32_t>* pids) const;

    // Whether the viewer may inspect the process as a debugger could: root
    // may inspect all; another user only a process whose real, effective and
    // saved user IDs are all the viewer's.
    bool MayInspect(std::uint32_t pid) const;

    // The target of the exe link; on failure `error` (when given) gets errno.
    bool ReadExePath(std::uint32_t pid, std::string* path, int* error = nullptr) const;
    std::optional<ProcStat> ReadStat(std::uint32_t pid) const;
    std::optional<std::int64_t> BootTime() const;
    // Seconds since boot (/proc/uptime).
    std::optional<double> Uptime() const;
    // The arguments of /proc/<pid>/cmdline joined by blanks; false when empty
    // (kernel threads) or unreadable.
    bool ReadCommandLine(std::uint32_t pid, std::string* line) const;
    // Resident memory in bytes (/proc/<pid>/statm).
    std::optional<std::uint64_t> ReadResidentBytes(std::uint32_t pid) const;
    // The real user ID of the process.
    std::optional<uid_t> ReadRealUid(std::uint32_t pid) const;
    // The user who looks.
    uid_t ViewerUid() const { return viewerUid_; }
    std::string ExeFilePath(std::uint32_t pid) const;  // <root>/<pid>/exe

  private:
    std::string PidPath(std::uint32_t pid, const char* leaf) const;
    std::string root_;
    uid_t viewerUid_;
};

// Ends a process with SIGKILL. The open step takes a process handle (pidfd)
// so that a reused process ID is never hit; each step's errno comes back in
// `error`. IDs that are not one process (0, or above the largest pid_t) fail
// the open step with ESRCH. With `startTicks` not 0, the process behind the
// handle must still have that start time ("starttime" of its stat line):
// otherwise its ID now belongs to another process and nothing is sent
// (Stale).
enum class KillStep { None, Open, Terminate, Stale };
KillStep KillProcess(std::uint32_t pid, std::uint64_t startTicks, int* error);

// The calls KillProcess makes on the system, each returning what the system
// call returns with errno set; tests put a recording layer in their place so
// that no real signal can reach init or a kernel thread.
class ProcessSignals {
  public:
    virtual ~ProcessSignals() = default;
    virtual long OpenHandle(pid_t pid);  // pidfd_open
    virtual int SendKill(long handle);   // SIGKILL through the handle
    virtual void CloseHandle(long handle);
    virtual int Probe(pid_t pid);     // kill(pid, 0)
    virtual int KillById(pid_t pid);  // kill(pid, SIGKILL), for kernels without pidfd
    virtual std::optional<ProcStat> Stat(std::uint32_t pid);  // of /proc
};
KillStep KillProcessThrough(std::uint32_t pid, std::uint64_t startTicks, int* error,
                            ProcessSignals& calls);

}  // namespace vellox
