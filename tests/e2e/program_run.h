#pragma once
// Running vellox-monitor and its helpers as programs, for the end-to-end
// suites: a work folder, a bounded wait, the output as text and its reports.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Starts `argv` with stdout and stderr in files of `dir`, in `dir`, and
// standard input from `input` when given.
inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir,
                   const std::vector<std::string>& env = {}, const fs::path& input = {}) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!input.empty()) {
        int in = open(input.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
    }
    int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Waits at most `seconds` for `pid`; kills it when it overruns (exit code -1).
inline int Reap(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Runs `argv` in `dir` with a profile of that folder's own, which shows every
// report (no report limit) unless a test wrote another one there first.
inline Outcome RunProgram(const std::vector<std::string>& argv, const fs::path& dir,
                          int seconds = 60) {
    const fs::path profile = dir / "config" / "Brisovan Corp." / "Vellox";
    if (!fs::exists(profile / "Settings")) {
        fs::create_directories(profile);
        std::ofstream(profile / "Settings") << "ReportLimit=0\n";
    }
    Outcome outcome;
    outcome.exitCode =
        Reap(Spawn(argv, dir, {"XDG_CONFIG_HOME=" + (dir / "config").string()}), seconds);
    outcome.out = ReadFile(dir / "stdout");
    outcome.err = ReadFile(dir / "stderr");
    return outcome;
}

// The capability lines ("CapPrm:", "CapEff:", "CapInh:", "CapAmb:") of the
// threads of `pid` that are not all zero, each after its thread's number.
// With `capturingThread`, one thread's CAP_NET_RAW kept permitted (not
// effective: the live capture's, to open its interface again) is left out.
inline std::vector<std::string> RightsHeld(pid_t pid, bool capturingThread = false) {
    std::vector<std::string> held;
    bool capturePermitted = false;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            const bool set = line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0 ||
                             line.rfind("CapInh:", 0) == 0 || line.rfind("CapAmb:", 0) == 0;
            if (set && line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) !=
                           std::string::npos) {
                if (capturingThread && !capturePermitted && line == "CapPrm:\t0000000000002000") {
                    capturePermitted = true;
                    continue;
                }
                held.push_back(task.path().filename().string() + " " + line);
            }
        }
    }
    return held;
}

struct Report {
    std::string type;
    std::string hacker;  // address part of "Hacker IP: a (host)"
    std::string host;
    int sourcePort = 0;
    int destinationPort = 0;
    std::string ports;  // the text after "Ports: "
};

// A scan's record (the scan tracker's), not a report of one attack.
inline bool IsScanRecordType(const std::string& type) {
    return type == "TCP SYN scanning" || type == "TCP connect scanning" ||
           type == "TCP stealth scanning" ||
           type == "TCP ACK scanning" || type == "TCP port sweep" || type == "UDP port scanning" ||
           type == "IP protocol scanning" || type == "SCTP port scanning";
}

// The five-line entries of the monitor's output: the attacks' reports, and
// with `scanRecords` also the scan records among them.
inline std::vector<Report> Reports(const std::string& out, bool scanRecords = false) {
    std::vector<Report> reports;
    std::istringstream lines(out);
    std::string line;
    bool skipping = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Type of attack: ", 0) == 0) {
            Report report;
            report.type = line.substr(16);
            skipping = !scanRecords && IsScanRecordType(report.type);
            if (!skipping) reports.push_back(report);
        } else if (skipping) {
            continue;
        } else if (!reports.empty() && line.rfind("Hacker IP: ", 0) == 0) {
            // "Hacker IP: a.b.c.d (host)"
            const std::size_t open = line.find(" (");
            reports.back().hacker = line.substr(11, open - 11);
            if (open != std::string::npos && line.back() == ')') {
                reports.back().host = line.substr(open + 2, line.size() - open - 3);
            }
        } else if (!reports.empty() && line.rfind("Ports: ", 0) == 0) {
            reports.back().ports = line.substr(7);
            std::sscanf(line.c_str(), "Ports: %d->%d", &reports.back().sourcePort,
                        &reports.back().destinationPort);
        }
    }
    return reports;
}

class WorkFolder {
  public:
    WorkFolder() {
        char pattern[] = "/tmp/vellox-e2e-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~WorkFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace e2e
