#pragma once
// A lab network (lab.sh) with vellox-monitor watching the station's side, for
// the live suites. Every packet stays inside the namespaces the tests create.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace e2e {

inline const std::string kLabScript = kSource + "/tests/e2e/lab.sh";

class LiveStation : public ::testing::Test {
  public:
    // Lab `number` (unique per test, so that suites may run side by side)
    // and a profile that answers Back Orifice peers and shows every report.
    void StartLab(int number, const std::string& settings = "ReportLimit=0\n") {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        VELLOX_NEED_PROGRAMS("ip");
        n_ = number;
        name_ = "vx" + std::to_string(getpid() % 100000) + "s" + std::to_string(number);
        ASSERT_EQ(RunProgram({kLabScript, "up", name_, std::to_string(n_)}, work_.path()).exitCode,
                  0);
        labUp_ = true;
        const fs::path profile = work_.path() / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(profile);
        std::ofstream(profile / "Advanced") << "AnswerMode=0\n";
        std::ofstream(profile / "Settings") << settings;
    }
    void TearDown() override {
        if (monitor_ > 0) {
            kill(monitor_, SIGKILL);
            waitpid(monitor_, nullptr, 0);
        }
        if (labUp_) RunProgram({kLabScript, "down", name_}, work_.path());
    }
    std::string Attacker() const { return "10.200." + std::to_string(n_) + ".1"; }
    std::string Station() const { return "10.200." + std::to_string(n_) + ".2"; }
    std::string Attacker6() const { return "fd00:200:" + std::to_string(n_) + "::1"; }
    std::string Station6() const { return "fd00:200:" + std::to_string(n_) + "::2"; }
    std::string AttackerSide() const { return name_ + "-a"; }
    std::string StationSide() const { return name_ + "-s"; }

    // Runs `argv` in namespace `side` ("a" or "s"); its outcome.
    Outcome In(const std::string& side, std::vector<std::string> argv, int seconds = 60) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", name_ + "-" + side});
        return RunProgram(argv, work_.path(), seconds);
    }

    // vellox-monitor on the station's side; returns once it is receiving.
    // `setup`, when given, is a shell command run first in a mount namespace
    // of the monitor's own (ending in the folder the monitor is to work in);
    // `options` follow the interface.
    void StartMonitor(const std::string& setup = "", const std::vector<std::string>& options = {}) {
        monitorDir_ = work_.path() / "monitor";
        fs::create_directories(monitorDir_);
        std::vector<std::string> argv = {"ip", "netns", "exec", StationSide()};
        if (setup.empty()) {
            argv.insert(argv.end(), {kMonitor, "--interface", StationSide()});
        } else {
            argv.insert(argv.end(),
                        {"unshare", "-m", "--propagation", "private", "sh", "-c",
                         setup + " && exec \"$0\" --interface \"$@\"", kMonitor, StationSide()});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        monitor_ = Spawn(argv, monitorDir_,
                         {"XDG_CONFIG_HOME=" + (work_.path() / "config").string()});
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
        const int code = Reap(monitor_, 10);
        monitor_ = 0;
        EXPECT_EQ(code, expected) << ReadFile(monitorDir_ / "stderr") << Output();
    }
    std::string Output() { return ReadFile(monitorDir_ / "stdout"); }

    WorkFolder work_;
    fs::path monitorDir_;
    std::string name_;
    int n_ = 0;
    bool labUp_ = false;
    pid_t monitor_ = 0;
};

}  // namespace e2e
