/*
 * Runs a program with a message on its standard input and collects what it prints, within a time
 * limit. RunMailProgram starts the child with two pipes, moves data both ways in one poll loop
 * until the output ends, then waits for the exit status. A cancel or the deadline leaves either
 * phase early, and the child is then signalled and reaped. MailProgramArgv builds the argument
 * list beforehand.
 */
#include "mail/MailProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/SigPipeBlocked.h"

extern char** environ;

namespace vellox {

namespace {

// The most of the program's output that is kept for the status box.
constexpr std::size_t kErrorOutputMax = 4000;
constexpr int kPollMs = 100;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second call harmless and also tells the poll loop that this end is finished.
    fd = -1;
}

// False means the child is still running or the wait failed; an interrupted wait is simply
// repeated.
bool WaitExited(pid_t pid, int& status, bool block) {
    for (;;) {
        pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

std::vector<std::string> MailProgramArgv(const std::string& text) {
    std::vector<std::string> argv;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            // Runs of blanks give no empty words: "sendmail  -t" becomes two arguments, however
            // many blanks lie between.
            if (!word.empty()) argv.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) argv.push_back(std::move(word));
    return argv;
}

MailProgramResult RunMailProgram(const std::vector<std::string>& argv, const std::string& message,
                                 std::chrono::milliseconds limit, const std::atomic<bool>* cancel) {
    MailProgramResult result;
    if (argv.empty()) {
        result.errorOutput = "no program named";
        return result;
    }
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        result.errorOutput = std::strerror(errno);
        CloseFd(input[0]);
        CloseFd(input[1]);
        return result;
    }
    // The pipe ends are close-on-exec, but the copies made by dup2 are not, so the child keeps
    // just descriptors 0, 1 and 2 of them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks the program up on PATH when it has no "/"; no shell
    // ever reads the text.
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held the output's write end, the read below
    // would never report the end of the output.
    CloseFd(input[0]);
    CloseFd(output[1]);
    // posix_spawnp returns the error number itself, so errno isn't consulted here.
    if (failed != 0) {
        result.errorOutput = std::strerror(failed);
        CloseFd(input[1]);
        CloseFd(output[0]);
        return result;
    }
    result.started = true;
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);

    // The message goes in while the output is read, so that neither side
    // waits for the other with a full pipe.
    std::size_t written = 0;
    // With nothing to write, the program sees the end of its input at once.
    if (message.empty()) CloseFd(input[1]);
    // One deadline covers both the exchange and the wait for the exit; the steady clock ignores
    // changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool stopped = false;
    while (output[0] >= 0) {
        if ((cancel != nullptr && cancel->load()) || std::chrono::steady_clock::now() > deadline) {
            stopped = true;
            break;
        }
        // The short poll timeout lets the loop look at the cancel flag and the deadline about
        // every 100 ms, even when neither pipe moves. Once the input is closed, only the first
        // entry is polled.
        pollfd waits[2] = {{output[0], POLLIN, 0}, {input[1], POLLOUT, 0}};
        const nfds_t count = input[1] >= 0 ? 2 : 1;
        if (::poll(waits, count, kPollMs) < 0 && errno != EINTR) break;
        if (count == 2 && (waits[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            SigPipeBlocked quiet;  // a program that has gone makes the write fail, no more
            ssize_t n = ::write(input[1], message.data() + written, message.size() - written);
            // A pipe may take just part of the message, so the next write goes on from this
            // offset.
            if (n > 0) written += static_cast<std::size_t>(n);
            // A program that stops reading (it failed) gets no more.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == message.size()) {
                CloseFd(input[1]);
            }
        }
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[1024];
            ssize_t n = ::read(output[0], buffer, sizeof buffer);
            if (n > 0) {
                // Output past the cap is still read but thrown away, so the program can't block on
                // a full pipe. With 3900 bytes kept and 1024 read, 100 are appended.
                const std::size_t room =
                    kErrorOutputMax - std::min(kErrorOutputMax, result.errorOutput.size());
                result.errorOutput.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                CloseFd(output[0]);
            }
        }
    }
    // Closed before any waiting, so a program still reading its input gets the end of it and can
    // exit.
    CloseFd(input[1]);
    CloseFd(output[0]);
    int status = 0;
    if (stopped) {
        ::kill(pid, SIGTERM);
        bool reaped = false;
        // Gives the program about a second (20 tries, 50 ms apart) to end after SIGTERM.
        for (int i = 0; i < 20 && !(reaped = WaitExited(pid, status, false)); ++i) ::usleep(50000);
        if (!reaped) {
            ::kill(pid, SIGKILL);
            // SIGKILL can't be caught, so this wait may block; it collects the child, which would
            // otherwise stay behind as a zombie.
            WaitExited(pid, status, true);
        }
        return result;
    }
    // Its output has ended; the program itself ends within the limit or is stopped.
    while (!WaitExited(pid, status, false)) {
        if ((cancel != nullptr && cancel->load()) || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            WaitExited(pid, status, true);
            return result;
        }
        ::usleep(20000);
    }
    result.finished = true;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Trailing line breaks go, so the text can be set within a status line.
    while (!result.errorOutput.empty() &&
           (result.errorOutput.back() == '\n' || result.errorOutput.back() == '\r')) {
        result.errorOutput.pop_back();
    }
    return result;
}

}  // namespace vellox
