#pragma once
// Runs a piece of a test in a child process that has no root rights, so
// that refused writes are seen even when the suite runs as root.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vellox::testing {

inline constexpr int kChildCouldNotDropRoot = 100;

// Forks a child that runs `body` as nobody (when the test runs as root) or
// as the same user, and ends with its result; the child's id, or -1.
inline pid_t StartUnprivilegedChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(kChildCouldNotDropRoot);
    ::_exit(body());
}

// The child's exit code; -1 when it did not end normally.
inline int WaitForChild(pid_t child) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline int ExitCodeAsUnprivilegedChild(const std::function<int()>& body) {
    return WaitForChild(StartUnprivilegedChild(body));
}

}  // namespace vellox::testing
