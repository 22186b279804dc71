#pragma once
// The other route for a report: handing the message to a sendmail-compatible
// program on this machine (the system's mail transfer agent, msmtp, ...),
// which holds whatever login the user's mail needs. The program runs
// straight from its argument list, never through a shell.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace vellox {

inline constexpr char kDefaultMailProgram[] = "/usr/sbin/sendmail -t -i";

// The program text split at blanks and tabs into the program and its
// arguments; nothing else in it is special (no quotes, no variables).
std::vector<std::string> MailProgramArgv(const std::string& text);

struct MailProgramResult {
    bool started = false;     // false: `errorOutput` says why it couldn't run
    bool finished = false;    // it ended by itself (not cancelled or stopped at the limit)
    int exitStatus = -1;      // its exit status, or -1 when a signal ended it
    std::string errorOutput;  // what it wrote to its standard error and output
};

// Runs `argv` with `message` on its standard input and waits at most `limit`
// for it to end; a cancel or the limit stops it (SIGTERM, then SIGKILL).
MailProgramResult RunMailProgram(const std::vector<std::string>& argv, const std::string& message,
                                 std::chrono::milliseconds limit,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace vellox
