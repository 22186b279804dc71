#pragma once
// What the mail suites that talk to Debian's aiosmtpd share: spawning the
// server on a free loopback port for one test, reading back what it kept,
// and a prompter that says nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail/SmtpClient.h"
#include "platform/Prompter.h"

extern char** environ;

namespace vellox::testing {

inline constexpr char kPython[] = "/usr/bin/python3";

inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    // openssl talks about every key it makes; the test has no use for it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

inline int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::uint16_t FreeLoopbackPort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// What the hello names over loopback: the host's full name, else the local end.
inline std::string LoopbackHelloName() {
    return ChooseHeloName("", LocalFullHostName(), "[127.0.0.1]");
}

inline std::filesystem::path TemporaryFolder() {
    char pattern[] = "/tmp/vellox-mail-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return {};
    return pattern;
}

inline bool Listening(const std::string& host, std::uint16_t port) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    address.sin_port = htons(port);
    bool ok = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
}

// The server process, stopped when the test ends. `argv` follows the
// interpreter; "{received}" in it stands for the file the handler writes.
class SmtpSink {
  public:
    SmtpSink(std::vector<std::string> argv, std::string host, std::uint16_t port)
        : folder_(TemporaryFolder()), host_(std::move(host)), port_(port) {
        if (folder_.empty()) return;
        std::vector<std::string> command{kPython};
        for (std::string& a : argv) {
            command.push_back(a == "{received}" ? (folder_ / "received").string() : a);
        }
        // The server reports every refused handshake with a traceback; quiet.
        pid_ = Spawn(command, {"PYTHONPATH=" VELLOX_SOURCE_DIR "/tests/mail"}, true);
        for (int i = 0; pid_ > 0 && i < 200 && !Listening(host_, port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~SmtpSink() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            WaitFor(pid_);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    bool Ready() const { return pid_ > 0 && Listening(host_, port_); }
    std::uint16_t Port() const { return port_; }
    std::string Received() const {
        std::ifstream in(folder_ / "received", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path folder_;
    std::string host_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// The plain server, without TLS and login.
inline std::vector<std::string> PlainServer(std::uint16_t port) {
    return {"-m",
            "aiosmtpd",
            "-n",
            "-l",
            "127.0.0.1:" + std::to_string(port),
            "-c",
            "mail_sink_handler.KeepMessage",
            "{received}"};
}

class SilentPrompter : public Prompter {
  public:
    int Show(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
        return kAnswerOk;
    }
};

// Mon Jul 05 11:03:35 1999 UTC.
inline std::time_t FixedWallClock() { return 931172615; }

inline bool ServerInstalled() {
    if (::access(kPython, X_OK) != 0) return false;
    pid_t pid = Spawn({kPython, "-c", "import aiosmtpd"}, {});
    return pid > 0 && WaitFor(pid) == 0;
}

}  // namespace vellox::testing
