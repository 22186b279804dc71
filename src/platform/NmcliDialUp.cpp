#include "platform/NmcliDialUp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

extern char** environ;

namespace vellox {
namespace {

constexpr std::size_t kMaxOutput = 1 << 20;

// Runs `argv` with stdin and stderr on /dev/null and collects its standard
// output. True when it exited with status 0 within the time-out.
bool RunProgram(const std::vector<std::string>& argv, int timeoutMilliseconds,
                std::string& output) {
    output.clear();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    auto millisecondsLeft = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    bool failed = false;
    char buffer[4096];
    for (;;) {
        pollfd pfd{pipeFds[0], POLLIN, 0};
        int ready = poll(&pfd, 1, millisecondsLeft());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {  // late, or the pipe cannot be watched
            failed = true;
            break;
        }
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output.size() + static_cast<std::size_t>(got) > kMaxOutput) {
            failed = true;  // runaway output counts as a failed run
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);

    // The output has ended; the program still gets the rest of its time to exit.
    int status = 0;
    for (;;) {
        pid_t done = failed ? 0 : waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (failed || millisecondsLeft() == 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        usleep(5000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool IsDialUpKind(std::string_view type) {
    static constexpr std::string_view kKinds[] = {"gsm", "cdma", "pppoe", "adsl", "bluetooth"};
    return std::find(std::begin(kKinds), std::end(kKinds), type) != std::end(kKinds);
}

// A connection's UUID: hexadecimal digits and hyphens only, so that it can
// never be read as an option or a keyword of the client.
bool IsPlainUuid(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == '-';
    });
}

// The terse form puts a backslash before each ':' and backslash of a field.
std::string UnescapeTerse(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) ++i;
        text += field[i];
    }
    return text;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

NmcliDialUp::NmcliDialUp(std::string program, int timeoutMilliseconds)
    : program_(std::move(program)), timeoutMilliseconds_(timeoutMilliseconds) {}

bool NmcliDialUp::EnumerateConnections(std::vector<DialUpConnection>& connections,
                                       std::size_t capacity) {
    connections.clear();
    std::string output;
    if (!RunProgram({program_, "-t", "-f", "UUID,TYPE,NAME", "connection", "show", "--active"},
                    timeoutMilliseconds_, output)) {
        return false;
    }
    std::string_view rest = output;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        // Terse lines are "UUID:TYPE:NAME"; a UUID and a type hold no colon,
        // the name comes last with its colons escaped.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        std::string_view id = line.substr(0, colon);
        std::string_view type = line.substr(colon + 1);
        std::string_view name;
        if (const std::size_t second = type.find(':'); second != std::string_view::npos) {
            name = type.substr(second + 1);
            type = type.substr(0, second);
        }
        if (!IsPlainUuid(id)) return false;
        if (!IsDialUpKind(type)) continue;
        if (connections.size() == capacity) {
            connections.clear();
            return false;
        }
        connections.push_back({std::string(id), std::string(type), UnescapeTerse(name)});
    }
    return true;
}

bool NmcliDialUp::HangUp(const DialUpConnection& connection) {
    if (!IsPlainUuid(connection.id)) return false;
    std::string output;
    return RunProgram({program_, "connection", "down", "uuid", connection.id}, timeoutMilliseconds_,
                      output);
}

}  // namespace vellox

namespace vellox {

bool NmcliDialUp::ClientPresent() const {
    if (program_.find('/') != std::string::npos) return IsExecutableFile(program_);
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && IsExecutableFile(std::string(folder) + "/" + program_)) return true;
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

bool NmcliDialUp::TurnNetworkingOff() {
    std::string output;
    return RunProgram({program_, "networking", "off"}, timeoutMilliseconds_, output);
}

}  // namespace vellox
