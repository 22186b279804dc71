#pragma once
// Appends to "vellox.log" so that the file cannot be turned against the
// user: a link in its place is refused, appends of several writers (threads
// or programs) are serialised by an advisory lock and never leave torn or
// empty lines, a record torn by a writer that died is cut off before the next
// one (and before a rotation), and a size budget rotates the file to
// "vellox.log.1", the older ones one generation up (LogFileRotation.h).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OutputFile.h"

namespace vellox {

enum class LogAppendResult {
    kWritten,
    kOpenFailed,   // no file to write: missing folder, no rights, a link, a folder
    kWriteFailed,  // the file refused the bytes (full disk); nothing of them is left
    kLocked,       // another holder kept the file's lock longer than the wait; nothing written
};

class LogFile {
  public:
    explicit LogFile(std::string path) : path_(std::move(path)) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends `lines` (whole lines, CR LF each) in one piece. Before, when the
    // file holds `budgetBytes` (> 0) or would pass it, it is rotated to
    // path + ".1" with `keep` generations kept ("Settings"/"LogFileKeep";
    // the oldest gives way) and a new file is begun. `error` gets the
    // system's error number on failure. The file's lock is waited for at
    // most `lockWait`.
    LogAppendResult Append(std::string_view lines, std::int64_t budgetBytes, int* error,
                           int keep = 1, std::chrono::milliseconds lockWait = kOutputLockWait);

    const std::string& Path() const { return path_; }

  private:
    // Opens the path without following a link; only a plain file will do.
    int OpenPlainFile(int* error) const;
    // A descriptor holding the lock of the file the path names now; -1 when
    // it cannot be had. Each append has a descriptor of its own, so that the
    // lock also keeps this program's threads apart, and none of them waits
    // for another's wait.
    int LockCurrentFile(int* error, std::chrono::milliseconds wait) const;

    const std::string path_;
};

// The engine's log file (EngineLogFilePath(), so "vellox.log" in the current
// folder), with the budget of the settings. Any thread may append: the attack
// records and the guard's questions and answers share it.
LogAppendResult AppendToLogFile(std::string_view lines, int* error,
                                std::chrono::milliseconds lockWait = kOutputLockWait);

// Appends one record to the log file: each line ended by "\r\n", then the
// separator line. False when the file cannot be opened or stays locked. Attack records and
// the start-up guard's answers both go through here.
bool AppendLogFileRecord(const std::vector<std::string>& lines);

}  // namespace vellox
