// The fleet's configuration file as vellox-monitor reads it: --version,
// --check-config with the line of the first error, and the file standing
// behind the instance's profile (whose entries win), with the profile's
// EventFile honoured.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"

namespace {

using namespace e2e;

// The sample's reports under the default limit: 34 of its attacks, and
// its scan records, a type of their own that never comes 10 times a second.
constexpr std::size_t kLimitedReports = 34 + kSampleScanRecords;

TEST(MonitorConfig, VersionIsOneLine) {
    WorkFolder work;
    Outcome run = RunProgram({kMonitor, "--version"}, work.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "vellox-monitor 1.8 build 0702\n");
}

TEST(MonitorConfig, CheckConfigNamesTheLineOfTheFirstError) {
    WorkFolder work;
    struct Case {
        const char* text;
        int exitCode;
        std::string message;  // after "FILE"
    };
    const Case cases[] = {
        {"# fleet\n[Settings]\nReportLimit = 10\nEventFile=/var/log/vellox/e.json\n"
         "[Safeports]\nport1=139\n[Monitor]\nSensor=branch 7\nSyslogFacility=local3\n",
         0, ": good"},
        {"[Settings]\nReportLimit=10\n[Setings]\n", 2, ":3: unknown section [Setings]"},
        {"[Settings]\nReportLimit=ten\n", 2, ":2: ReportLimit must be a whole number, not \"ten\""},
        {"ReportLimit=10\n", 2, ":1: an entry before the first [Section]"},
        {"[Settings]\n\nReportLimt=3\n", 2, ":3: unknown entry \"ReportLimt\" in [Settings]"},
        {"[Settings]\njust words\n", 2, ":2: expected KEY=VALUE or [Section]"},
        {"[Safeports]\nport101=5\n", 2, ":2: [Safeports] takes port1 to port100, each a port number"},
        {"[Monitor]\nSensr=x\n", 2,
         ":2: unknown entry \"Sensr\" in [Monitor] (Sensor, SyslogFacility)"},
        {"[Monitor]\nSyslogFacility=kern\n", 2,
         ":2: SyslogFacility \"kern\" is none of auth, authpriv, daemon, user, local0 to local7"},
    };
    for (const Case& c : cases) {
        const std::string file = (work.path() / "vellox.conf").string();
        std::ofstream(file) << c.text;
        Outcome run = RunProgram({kMonitor, "--check-config", "--config", file}, work.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.text;
        const std::string said = c.exitCode == 0 ? run.out : run.err;
        const std::string expected =
            (c.exitCode == 0 ? "" : "vellox-monitor: ") + file + c.message + "\n";
        EXPECT_EQ(said, expected) << c.text;
    }
    // A named file must be there; a bad one stops a run as well.
    Outcome missing = RunProgram(
        {kMonitor, "--check-config", "--config", (work.path() / "none.conf").string()}, work.path());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("none.conf: No such file or directory"), std::string::npos);
    Outcome run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--config",
                              (work.path() / "vellox.conf").string()},
                             work.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Reports(run.out).size(), 0u);
}

// The file's ReportLimit and EventFile apply where the instance's profile
// is silent; the profile's own ReportLimit wins over the file's.
TEST(MonitorConfig, TheFileStandsBehindTheProfile) {
    WorkFolder work;
    const fs::path profile = work.path() / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << "";
    const std::string file = (work.path() / "vellox.conf").string();
    std::ofstream(file) << "[Settings]\nReportLimit=0\nEventFile=events.json\n[Monitor]\nSensor=s7\n";
    Outcome run = RunProgram(
        {kMonitor, "--read", kSample, "--station", kSampleStation, "--config", file}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Reports(run.out, true).size(), kSampleReports);
    const std::string events = ReadFile(work.path() / "events.json");
    std::size_t lines = 0, sensors = 0;
    for (std::size_t at = events.find('\n'); at != std::string::npos; at = events.find('\n', at + 1))
        ++lines;
    for (std::size_t at = events.find("\"sensor\":\"s7\""); at != std::string::npos;
         at = events.find("\"sensor\":\"s7\"", at + 1))
        ++sensors;
    EXPECT_EQ(lines, kSampleReports + 1);  // and the final stats
    EXPECT_EQ(sensors, kSampleReports + 1);

    std::ofstream(profile / "Settings") << "ReportLimit=10\n";
    run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--config", file},
                     work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Reports(run.out, true).size(), kLimitedReports);
}

// A service keeps its profile directly in its state folder (--state-dir,
// a path without the company's folder name and its space): the profile
// there is the one read and written, the user's own is left alone.
TEST(MonitorConfig, TheStateFolderHoldsTheProfileItself) {
    WorkFolder work;
    const fs::path user = work.path() / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(user);
    std::ofstream(user / "Settings") << "ReportLimit=0\n";
    const fs::path state = work.path() / "state";
    fs::create_directories(state);
    std::ofstream(state / "Settings") << "ReportLimit=10\n";
    Outcome run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation,
                              "--state-dir", state.string()},
                             work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Reports(run.out, true).size(), kLimitedReports);
    // The guard's accepted state is part of the profile too.
    run = RunProgram({kMonitor, "--guard", "--once", "--state-dir", state.string()}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(state / "Registry monitor baseline"));
    EXPECT_FALSE(fs::exists(user / "Registry monitor baseline"));
    EXPECT_EQ(ReadFile(user / "Settings"), "ReportLimit=0\n");

    run = RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation, "--state-dir",
                      "state"},
                     work.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--state-dir needs an absolute folder name"), std::string::npos)
        << run.err;
}

}  // namespace
