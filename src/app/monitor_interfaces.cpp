// Several interfaces: one monitor per interface, each a process of its own
// with its own station address, rule state and stop event (the engine keeps
// those program-wide), all writing to the one standard output, vellox.log
// and event file. Every report's entry, record and event line is written in
// one piece, so the outputs stay whole when the monitors write side by side.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "monitor_options.h"

namespace vellox {

int RunMonitorPerInterface(const MonitorOptions& options) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::fflush(stdout);
    std::fflush(stderr);

    std::vector<pid_t> children;
    for (std::size_t i = 0; i < options.interfaces.size(); ++i) {
        const pid_t child = fork();
        if (child < 0) {
            std::fprintf(stderr, "vellox-monitor: cannot start the monitor of %s: %s\n",
                         options.interfaces[i].c_str(), std::strerror(errno));
            continue;
        }
        if (child == 0) {
            MonitorOptions one = options;
            one.interfaceName = options.interfaces[i];
            one.interfaces = {options.interfaces[i]};
            one.quietSettingsWarning = i > 0;  // said once, by the first
            one.oneOfSeveral = true;
            one.guard = options.guard && i == 0;  // one guard for the machine
            sigset_t none;
            sigemptyset(&none);
            sigaddset(&none, SIGCHLD);
            pthread_sigmask(SIG_UNBLOCK, &none, nullptr);
            std::fflush(nullptr);
            _exit(RunHeadlessMonitor(one));
        }
        children.push_back(child);
    }

    // Stop and rotation signals go to every monitor; the run ends with the
    // last. A lost interface (4) counts only when no interface was left to
    // capture: one that still does carries the run.
    int worst = children.empty() ? 1 : 0;
    bool allLost = !children.empty();
    std::size_t running = children.size();
    const struct timespec pass = {0, 100 * 1000 * 1000};
    while (running > 0) {
        const int signal = sigtimedwait(&signals, nullptr, &pass);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
            for (pid_t child : children) {
                if (child > 0) kill(child, signal);
            }
        }
        for (pid_t& child : children) {
            int status = 0;
            if (child <= 0 || waitpid(child, &status, WNOHANG) != child) continue;
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            if (code != 4) allLost = false;
            if (code != 4 && code > worst) worst = code;
            child = 0;
            --running;
        }
    }
    return allLost ? 4 : worst;
}

}  // namespace vellox
