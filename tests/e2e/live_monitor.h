#pragma once
// The live monitor suites' lab: live_station.h's, with the attacks of
// attacks.sh run from the attacker's namespace.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/live_station.h"
#include "e2e/program_run.h"

namespace e2e {

inline const std::string kAttacks = kSource + "/tests/e2e/attacks.sh";

// The live monitor suites' own: the attacks of attacks.sh, tcpdump beside
// the monitor and its resident memory.
class LiveMonitor : public LiveStation {
  protected:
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
            "ip", "netns",   "exec", StationSide(), "tcpdump",
            "-i", interface, "-U",   "-w",          (work_.path() / file).string()};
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
};

inline std::vector<std::string> kLiveStartUp(std::string name) {
    return {"Vellox v.1.8 build 0702", "Back Orifice and NetBus protection.", "",
            "Adapter name: " + name};
}

}  // namespace e2e
