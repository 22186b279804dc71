// The installed system service template: systemd's own checker accepts it
// for an interface, and its sandboxing keeps the exposure level low.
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
    EXPECT_NE(text.find("ExecStart=\"" + prefix.string() + "/vellox-monitor\" --interface %I"),
              std::string::npos)
        << text;

    // An instance for eth0, as `systemctl enable vellox-monitor@eth0` makes it.
    const fs::path instance = work.path() / "vellox-monitor@eth0.service";
    fs::copy_file(unit, instance);
    // The manual page is in the prefix, not on the system's manual path.
    Outcome verify =
        RunProgram({"systemd-analyze", "verify", "--man=no", instance.string()}, work.path());
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.err, "");
    Outcome security = RunProgram(
        {"systemd-analyze", "security", "--offline=yes", "--threshold=25", instance.string()},
        work.path());
    EXPECT_EQ(security.exitCode, 0) << security.out << security.err;
    EXPECT_NE(security.out.find("Overall exposure level for vellox-monitor@eth0.service"),
              std::string::npos)
        << security.out;
}

}  // namespace
