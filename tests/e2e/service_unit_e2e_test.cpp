// The installed system service template: systemd's own checker accepts it
// for an interface (one whose name holds '-' too, escaped as systemd names
// its device), and its sandboxing keeps the exposure level at 1.8 or below.
#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kBuild = VELLOX_BUILD_DIR;

TEST(ServiceUnit, InstalledTemplateVerifiesAndStaysSandboxed) {
    VELLOX_NEED_PROGRAMS("systemd-analyze", "cmake");
    WorkFolder work;
    const fs::path prefix = work.path() / "opt vellox";  // a blank in the path, quoted in ExecStart
    Outcome install =
        RunProgram({"cmake", "--install", kBuild, "--prefix", prefix.string()}, work.path(), 120);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    const fs::path unit = prefix / "lib/systemd/system/vellox-monitor@.service";
    const std::string text = ReadFile(unit);
    EXPECT_NE(text.find("ExecStart=\"" + prefix.string() +
                        "/vellox-monitor\" --interface %i --state-dir %S/vellox/%i --syslog "
                        "--json %L/vellox/%i.json"),
              std::string::npos)
        << text;
    for (const char* line : {"Type=notify\n", "WatchdogSec=", "LogsDirectory=vellox\n",
                             "ProcSubset=pid\n", "CapabilityBoundingSet=CAP_NET_RAW\n",
                             "AmbientCapabilities=CAP_NET_RAW\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("CAP_NET_ADMIN"), std::string::npos);

    // Instances for eth0 and for br-lan, as `systemctl enable
    // vellox-monitor@eth0` and `... "vellox-monitor@$(systemd-escape br-lan)"` make them.
    for (const std::string name : {"vellox-monitor@eth0.service", "vellox-monitor@br\\x2dlan.service"}) {
        const fs::path instance = work.path() / name;
        fs::copy_file(unit, instance);
        // The manual page is in the prefix, not on the system's manual path.
        Outcome verify =
            RunProgram({"systemd-analyze", "verify", "--man=no", instance.string()}, work.path());
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_EQ(verify.err, "");
        Outcome security = RunProgram(
            {"systemd-analyze", "security", "--offline=yes", "--threshold=18", instance.string()},
            work.path());
        EXPECT_EQ(security.exitCode, 0) << security.out << security.err;
        EXPECT_NE(security.out.find("Overall exposure level for " + name), std::string::npos)
            << security.out;
    }
}

// The escaped instance reaches the monitor as %i: it takes "\x2d" for '-'.
TEST(ServiceUnit, AnEscapedInterfaceNameIsTakenUnescaped) {
    WorkFolder work;
    Outcome run = RunProgram({VELLOX_MONITOR_PROGRAM, "--interface", "vx\\x2dnone\\x2D0"},
                             work.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("\"vx-none-0\" is not a network interface of this machine"),
              std::string::npos)
        << run.out << run.err;
}

}  // namespace
