// The monitor follows its interface on a lab network: an interface removed
// with `ip link del` is waited for and watched again when it is back, a new
// hardware address or IP address is taken at once, link changes are said,
// a monitor left without an interface says so in its exit status, and a
// second monitor of one interface in one folder refuses to start.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/live_station.h"

namespace {

using namespace e2e;

class InterfaceLoss : public LiveStation {
  public:
    // Waits up to five seconds for `text` to appear `times` times in the output.
    bool WaitFor(const std::string& text, int times = 1) {
        for (int i = 0; i < 250; ++i) {
            if (Count(Output(), text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }
    // The station-side command `ip ARGS...`, which must succeed.
    void Ip(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "-n", StationSide()});
        const Outcome done = RunProgram(argv, work_.path());
        ASSERT_EQ(done.exitCode, 0) << done.err;
    }
    // A SYN scan of 20 closed ports of `target`; the reports the monitor
    // has printed since `before` reports.
    std::vector<Report> Scan(const std::string& target, std::size_t before) {
        In("a", {"nmap", "-n", "-Pn", "--max-retries", "1", "-sS", "-p", "3000-3019", target});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<Report> all = Reports(Output());
        return {all.begin() + static_cast<long>(std::min(before, all.size())), all.end()};
    }
    int Stop() {
        kill(monitor_, SIGTERM);
        const int code = Reap(monitor_, 10);
        monitor_ = 0;
        return code;
    }
    long CpuTicks() {
        const std::string all = ReadFile("/proc/" + std::to_string(monitor_) + "/stat");
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i >= 14) ticks += std::stol(field);  // user and system time
        }
        return ticks;
    }
};

TEST_F(InterfaceLoss, InterfaceRemovedIsWaitedForQuietlyAndWatchedAgainWhenBack) {
    VELLOX_NEED_PROGRAMS("nmap");
    StartLab(161);
    if (IsSkipped()) return;
    const fs::path metrics = work_.path() / "metrics.prom";
    monitorDir_ = work_.path() / "monitor";
    fs::create_directories(monitorDir_);
    monitor_ = Spawn({"ip", "netns", "exec", StationSide(), VELLOX_MONITOR_PROGRAM, "--interface",
                      StationSide(), "--metrics", metrics.string()},
                     monitorDir_, {"XDG_CONFIG_HOME=" + (work_.path() / "config").string()});
    ASSERT_TRUE(WaitFor("Allocated 23220 bytes for buffer"))
        << Output() << ReadFile(monitorDir_ / "stderr");

    Ip({"link", "del", StationSide()});
    const std::string gone = "The interface " + StationSide() + " disappeared; waiting for it to come back";
    ASSERT_TRUE(WaitFor(gone)) << Output();
    // Waiting costs next to nothing: no loop looks for it.
    const long ticks = CpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LT(CpuTicks() - ticks, sysconf(_SC_CLK_TCK) / 10);
    EXPECT_TRUE(Reports(Output()).empty());

    ASSERT_EQ(RunProgram({kLabScript, "relink", name_, std::to_string(n_)}, work_.path()).exitCode,
              0);
    ASSERT_TRUE(WaitFor("The interface " + StationSide() + " is back; capturing again")) << Output();
    ASSERT_TRUE(WaitFor("Allocated 23220 bytes for buffer", 2)) << Output();
    const std::vector<Report> reports = Scan(Station(), 0);
    ASSERT_FALSE(reports.empty()) << Output();
    for (const Report& r : reports) EXPECT_EQ(r.hacker, Attacker());
    EXPECT_EQ(Stop(), 0) << ReadFile(monitorDir_ / "stderr");
    EXPECT_NE(ReadFile(metrics).find("vellox_interface_lost_total{interface=\"" + StationSide() +
                                     "\"} 1\n"),
              std::string::npos)
        << ReadFile(metrics);
}

// The station's hardware address changes while the monitor runs (as MAC
// randomisation does): the scan after it is the station's all the same.
// Link and address changes are said as they happen.
TEST_F(InterfaceLoss, NewHardwareAddressAndAddressesAreFollowedAtOnce) {
    VELLOX_NEED_PROGRAMS("nmap");
    StartLab(162);
    if (IsSkipped()) return;
    StartMonitor();
    const std::string x = StationSide();
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:0a:c8:%02x:77", n_);
    Ip({"link", "set", "dev", x, "address", mac});
    const std::string third = "10.200." + std::to_string(n_) + ".3";
    Ip({"addr", "add", third + "/24", "dev", x});
    ASSERT_TRUE(WaitFor("The interface " + x + " got the address " + third)) << Output();
    std::string dashed = mac;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    EXPECT_EQ(Count(Output(), "The interface " + x + " has a new hardware address: " + dashed), 1)
        << Output();
    // The attacker learns the new address, as its neighbours would.
    In("a", {"ip", "neigh", "flush", "dev", AttackerSide()});
    const std::vector<Report> toNew = Scan(third, 0);
    ASSERT_FALSE(toNew.empty()) << Output();
    for (const Report& r : toNew) EXPECT_EQ(r.hacker, Attacker());

    Ip({"addr", "del", third + "/24", "dev", x});
    ASSERT_TRUE(WaitFor("The interface " + x + " lost the address " + third)) << Output();
    Ip({"link", "set", x, "down"});
    ASSERT_TRUE(WaitFor("The link of " + x + " is down")) << Output();
    Ip({"link", "set", x, "up"});
    ASSERT_TRUE(WaitFor("The link of " + x + " is up")) << Output();
    EXPECT_EQ(Stop(), 0) << ReadFile(monitorDir_ / "stderr");
}

// A monitor whose interfaces went away and did not come back cannot capture
// any more: its stop ends with 4. One interface of two still watched carries the run.
TEST_F(InterfaceLoss, StopWithoutAnyInterfaceLeftExitsWithFour) {
    StartLab(163);
    if (IsSkipped()) return;
    // A second interface of the station: a pair of its own, both ends up.
    const std::string second = name_ + "-d";
    Ip({"link", "add", second, "type", "veth", "peer", "name", name_ + "-e"});
    Ip({"link", "set", name_ + "-e", "up"});
    Ip({"link", "set", second, "up"});
    struct Case {
        std::vector<std::string> removed;
        int code;
    };
    for (const Case& c : {Case{{StationSide()}, 0}, Case{{StationSide(), second}, 4}}) {
        SCOPED_TRACE(c.removed.size());
        if (c.removed.size() == 2) {
            ASSERT_EQ(RunProgram({kLabScript, "relink", name_, std::to_string(n_)}, work_.path())
                          .exitCode,
                      0);
        }
        monitorDir_ = work_.path() / ("monitor" + std::to_string(c.removed.size()));
        fs::create_directories(monitorDir_);
        monitor_ = Spawn({"ip", "netns", "exec", StationSide(), VELLOX_MONITOR_PROGRAM,
                          "--interface", StationSide(), "--interface", second},
                         monitorDir_, {"XDG_CONFIG_HOME=" + (work_.path() / "config").string()});
        ASSERT_TRUE(WaitFor("Allocated 23220 bytes for buffer", 2)) << Output();
        for (const std::string& removed : c.removed) {
            Ip({"link", "del", removed});
            ASSERT_TRUE(WaitFor("The interface " + removed + " disappeared")) << Output();
        }
        EXPECT_EQ(Stop(), c.code) << Output();
    }
}

// The lock is held with flock: a monitor killed outright leaves nothing
// that holds the next one back.
TEST_F(InterfaceLoss, SecondMonitorOfTheInterfaceInTheFolderRefusesToStart) {
    StartLab(164);
    if (IsSkipped()) return;
    StartMonitor();
    const fs::path second = work_.path() / "second";
    fs::create_directories(second);
    const Outcome refused =
        In("s", {"sh", "-c", "cd '" + monitorDir_.string() + "' && exec " +
                                 VELLOX_MONITOR_PROGRAM + " --interface " + StationSide()},
           10);
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_EQ(refused.err, "vellox-monitor: another monitor (process " + std::to_string(monitor_) +
                               ") already watches " + StationSide() +
                               " in this folder; stop it, or start this one in another folder\n");
    EXPECT_EQ(Count(Output(), "Allocated 23220 bytes for buffer"), 1);

    kill(monitor_, SIGKILL);
    Reap(monitor_, 5);
    monitor_ = 0;
    fs::remove(monitorDir_ / "stdout");  // the next start is looked for in a new output
    StartMonitor();
    EXPECT_EQ(Stop(), 0) << ReadFile(monitorDir_ / "stderr");
}

// Each failed start-up keeps its own lines and box, and its last line says
// in the system's terms what is wrong.
TEST_F(InterfaceLoss, FailedStartUpIsSaidInLinuxWordsAfterItsOwnLines) {
    VELLOX_NEED_PROGRAMS("setpriv");
    StartLab(165);
    if (IsSkipped()) return;
    const std::string x = StationSide();
    const std::string promiscuous = "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS";
    struct Case {
        const char* name;
        std::vector<std::string> prefix;  // before the monitor's own arguments
        std::string interface;
        std::string box;  // how it begins
        std::vector<std::string> last;
    };
    const std::string trailer = "\nVellox would not work properly.";
    const std::vector<Case> cases = {
        {"missing", {}, "vxnosuch9", "Error: Error binding adapter # 2." + trailer,
         {"\"vxnosuch9\" is not a network interface of this machine",
          "The interface vxnosuch9 does not exist (ip link lists the interfaces of this machine)"}},
        {"down", {}, x, "Error: VxD does not support the requested API. Error # 1167" + trailer,
         {promiscuous, "The interface " + x + " is down; bring it up with: ip link set " + x + " up"}},
        {"no right", {"setpriv", "--bounding-set", "-net_raw", "--inh-caps", "-net_raw"}, x,
         "Error: vellox-monitor is not allowed to capture",
         {promiscuous,
          "Capturing needs the capability cap_net_raw: run vellox-monitor as a member of the "
          "group vellox once scripts/grant-capture.sh has granted it (cap_net_raw=ep), or as "
          "root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "down") Ip({"link", "set", x, "down"});
        if (std::string(c.name) == "no right") Ip({"link", "set", x, "up"});
        std::vector<std::string> argv = c.prefix;
        argv.insert(argv.end(), {VELLOX_MONITOR_PROGRAM, "--interface", c.interface});
        const Outcome run = In("s", argv, 10);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(c.box, 0), 0u) << run.err;
        std::istringstream lines(run.out);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) all.push_back(line);
        ASSERT_GE(all.size(), 2u) << run.out;
        EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()), c.last) << run.out;
    }
}

}  // namespace
