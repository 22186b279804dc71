#pragma once
// The lab network of lab.sh with vellox-monitor watching the station's side
// and the attacks of attacks.sh run from the other namespace, for the live
// monitor suites. Every packet stays inside the namespaces the tests create.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace e2e {

inline const std::string kLab = kSource + "/tests/e2e/lab.sh";
inline const std::string kAttacks = kSource + "/tests/e2e/attacks.sh";

class LiveMonitor : public ::testing::Test {
  protected:
    // Each test has its own lab number, so that the suites may run side by side.
    void StartLab(int number) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        if (!vellox::testing::HasProgram("ip")) GTEST_SKIP() << "needs ip (iproute2) in PATH";
        n_ = number;
        // Names unique to this process: other checkouts may run the same suite at once.
        name_ = "vx" + std::to_string(getpid() % 100000) + "e" + std::to_string(number);
        ASSERT_EQ(RunProgram({kLab, "up", name_, std::to_string(n_)}, work_.path()).exitCode, 0);
        labUp_ = true;
        // A profile of its own: answer mode 0 (answer Back Orifice peers).
        fs::path profile = work_.path() / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(profile);
        std::ofstream(profile / "Advanced") << "AnswerMode=0\n";
        // No report limit unless a test is about the limit: each test counts
        // every report of its attacks.
        std::ofstream(profile / "Settings") << "ReportLimit=" << reportLimit_ << "\n";
    }
    void TearDown() override {
        if (monitor_ > 0) {
            kill(monitor_, SIGKILL);
            waitpid(monitor_, nullptr, 0);
        }
        if (labUp_) RunProgram({kLab, "down", name_}, work_.path());
    }

    std::string Attacker() const { return "10.200." + std::to_string(n_) + ".1"; }
    int reportLimit_ = 0;
    std::string Station() const { return "10.200." + std::to_string(n_) + ".2"; }
    std::string Attacker6() const { return "fd00:200:" + std::to_string(n_) + "::1"; }
    std::string Station6() const { return "fd00:200:" + std::to_string(n_) + "::2"; }
    std::string StationMac() const {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:00:0a:c8:%02x:02", n_);
        return mac;
    }
    // tcpdump in the station's namespace on `interface` ("any": cooked) into
    // `file` of the work folder, running once this returns.
    pid_t StartDump(const std::string& interface, const std::string& file,
                    const std::string& filter = "") {
        fs::path dir = work_.path() / ("dump-" + file);
        fs::create_directories(dir);
        std::vector<std::string> argv = {
            "ip", "netns",   "exec", name_ + "-s", "tcpdump",
            "-i", interface, "-U",   "-w",         (work_.path() / file).string()};
        if (!filter.empty()) argv.push_back(filter);
        pid_t dump = Spawn(argv, dir);
        for (int i = 0; i < 100 && ReadFile(dir / "stderr").find("listening") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return dump;
    }
    static void StopDump(pid_t dump) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(dump, SIGINT);
        Reap(dump, 5);
    }
    std::string Output() { return ReadFile(monitorDir_ / "stdout"); }

    // vellox-monitor on the station's side; returns once it is receiving.
    // `setup`, when given, is a shell command run first in a mount namespace
    // of the monitor's own (ending in the folder the monitor is to work in);
    // `options` follow the interface.
    void StartMonitor(const std::string& setup = "", const std::vector<std::string>& options = {}) {
        monitorDir_ = work_.path() / "monitor";
        fs::create_directories(monitorDir_);
        config_ = "XDG_CONFIG_HOME=" + (work_.path() / "config").string();
        std::vector<std::string> argv = {"ip", "netns", "exec", name_ + "-s"};
        if (setup.empty()) {
            argv.insert(argv.end(), {kMonitor, "--interface", name_ + "-s"});
        } else {
            argv.insert(argv.end(),
                        {"unshare", "-m", "--propagation", "private", "sh", "-c",
                         setup + " && exec \"$0\" --interface \"$@\"", kMonitor, name_ + "-s"});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        monitor_ = Spawn(argv, monitorDir_, {config_});
        for (int i = 0; i < 200; ++i) {
            if (Output().find("Allocated 23220 bytes for buffer") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "monitor did not start: " << Output() << ReadFile(monitorDir_ / "stderr");
    }
    // SIGTERM is the stop request; the monitor must end by itself with
    // `expected`: 0, or 3 when records could not be written.
    void StopMonitor(int expected = 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last frames in
        kill(monitor_, SIGTERM);
        int code = Reap(monitor_, 10);
        monitor_ = 0;
        EXPECT_EQ(code, expected) << ReadFile(monitorDir_ / "stderr") << Output();
    }
    void Attack(const std::string& part) {
        Outcome outcome = RunProgram({kAttacks, name_, std::to_string(n_), part}, work_.path(), 90);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // The kernel hands the frames over a block at a time (every 20 ms at
        // the latest): the reports of the last ones follow the tool's end.
        std::string before = Output();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string now = Output();
            if (now == before) break;
            before = std::move(now);
        }
    }
    long ResidentKilobytes() {
        std::ifstream status("/proc/" + std::to_string(monitor_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

    WorkFolder work_;
    fs::path monitorDir_;
    std::string config_;
    std::string name_;
    int n_ = 0;
    bool labUp_ = false;
    pid_t monitor_ = 0;
};

inline std::vector<std::string> kLiveStartUp(std::string name) {
    return {"Vellox v.1.8 build 0702", "Back Orifice and NetBus protection.", "",
            "Adapter name: " + name};
}

}  // namespace e2e
