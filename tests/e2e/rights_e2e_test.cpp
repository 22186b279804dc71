// The programs installed and granted the way scripts/run.sh does it, in a
// prefix of their own: only the capture program holds a right, only members
// of the vellox group may run it, and the desktop program runs without any
// right, also when a user makes Qt load a plugin of theirs into it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kSource = VELLOX_SOURCE_DIR;
const std::string kBuild = VELLOX_BUILD_DIR;
const std::string kProbe = VELLOX_PROBE_PLUGIN;
constexpr const char* kNobody = "65534";

// Runs `argv` in `dir` as the unprivileged user nobody, with `groups` as its
// only supplementary groups ("" for none).
Outcome RunAsNobody(std::vector<std::string> argv, const fs::path& dir, const std::string& groups,
                    const std::vector<std::string>& env = {}) {
    std::vector<std::string> full = {"setpriv", std::string("--reuid=") + kNobody,
                                     std::string("--regid=") + kNobody};
    if (groups.empty()) {
        full.push_back("--clear-groups");
    } else {
        full.push_back("--groups=" + groups);
    }
    // setpriv itself still holds root's rights when it starts the program:
    // a shell started by it does the exec as nobody.
    full.insert(full.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
    full.insert(full.end(), argv.begin(), argv.end());
    Outcome outcome;
    outcome.exitCode = Reap(Spawn(full, dir, env), 30);
    outcome.out = ReadFile(dir / "stdout");
    outcome.err = ReadFile(dir / "stderr");
    return outcome;
}

TEST(InstalledRights, OnlyTheCaptureProgramHoldsTheRightAndTheDesktopNone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to grant file capabilities";
    VELLOX_NEED_PROGRAMS("setcap", "getcap", "setpriv");
    WorkFolder work;
    chmod(work.path().c_str(), 0755);  // nobody finds the programs
    const fs::path prefix = work.path() / "prefix";
    ASSERT_EQ(RunProgram({"cmake", "--install", kBuild, "--prefix", prefix.string()}, work.path())
                  .exitCode,
              0);
    Outcome grant = RunProgram({kSource + "/scripts/grant-capture.sh", prefix.string()}, work.path());
    ASSERT_EQ(grant.exitCode, 0) << grant.err;

    EXPECT_EQ(RunProgram({"getcap", (prefix / "vellox").string()}, work.path()).out, "");
    EXPECT_EQ(RunProgram({"getcap", (prefix / "vellox-monitor").string()}, work.path()).out,
              (prefix / "vellox-monitor").string() + " cap_net_raw=ep\n");
    struct stat info {};
    ASSERT_EQ(stat((prefix / "vellox-monitor").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(info.st_uid, 0u);
    const group* vellox = getgrnam("vellox");
    ASSERT_NE(vellox, nullptr);
    EXPECT_EQ(info.st_gid, vellox->gr_gid);

    // Outside the group the capture program does not even start; inside it does.
    const fs::path run = work.path() / "run";
    fs::create_directories(run);
    chmod(run.c_str(), 0777);
    Outcome outside = RunAsNobody({(prefix / "vellox-monitor").string(), "--help"}, run, "");
    EXPECT_NE(outside.exitCode, 0);
    EXPECT_NE(outside.err.find("Permission denied"), std::string::npos) << outside.err;
    Outcome inside = RunAsNobody({(prefix / "vellox-monitor").string(), "--help"}, run, "vellox");
    EXPECT_EQ(inside.exitCode, 0) << inside.err;
    EXPECT_EQ(inside.out.rfind("usage: vellox-monitor", 0), 0u);

    // A platform plugin of the user's own, loaded into the desktop program
    // before any of its code runs, finds no right at all.
    const fs::path plugins = work.path() / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(kProbe, plugins / fs::path(kProbe).filename());
    const fs::path record = run / "rights";
    RunAsNobody({(prefix / "vellox").string()}, run, "vellox",
                {"QT_QPA_PLATFORM_PLUGIN_PATH=" + plugins.string(), "QT_QPA_PLATFORM=probe",
                 "VELLOX_PROBE_RECORD=" + record.string(), "HOME=" + run.string()});
    const std::string rights = ReadFile(record);
    ASSERT_NE(rights.find("CapEff:"), std::string::npos) << "the plugin was not loaded";
    EXPECT_NE(rights.find("CapPrm:\t0000000000000000\n"), std::string::npos) << rights;
    EXPECT_NE(rights.find("CapEff:\t0000000000000000\n"), std::string::npos) << rights;
}

}  // namespace
