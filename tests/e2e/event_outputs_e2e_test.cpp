// vellox-monitor's machine-readable outputs as a collector sees them: JSON
// lines checked by a real JSON parser against the text reports of the shipped
// sample, and syslog messages forwarded by one real rsyslog to another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kSource = VELLOX_SOURCE_DIR;
const std::string kMonitor = VELLOX_MONITOR_PROGRAM;
const std::string kSample = kSource + "/tests/fixtures/sample/attacks.pcap";
const std::string kSampleStation = "02:00:0a:c8:4d:02";
const std::string kEventLines = kSource + "/tests/e2e/event_lines.py";
const std::string kForward = kSource + "/tests/e2e/syslog_forward.sh";
const std::string kJournal = kSource + "/tests/e2e/journal_capture.sh";
// The 98 reports the sample's own test names and the 4 records of its 2 scans.
constexpr std::size_t kSampleReports = 102;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A report as "type|hacker|host|first->second", the way the text shows it;
// a scan record's ports line is its own account, so it is left out.
std::string Key(const Report& r) {
    if (IsScanRecordType(r.type)) return r.type + "|" + r.hacker + "|" + r.host + "|";
    return r.type + "|" + r.hacker + "|" + r.host + "|" + std::to_string(r.sourcePort) + "->" +
           std::to_string(r.destinationPort);
}

// The same key from an event's fields: a port scan's pair is the station's
// reset turned round, as in the text record.
std::string Key(const std::string& signature, const std::string& hackerIp,
                const std::string& hackerName, const std::string& srcPort,
                const std::string& destPort) {
    if (IsScanRecordType(signature)) return signature + "|" + hackerIp + "|" + hackerName + "|";
    const bool scan = signature == "TCP port scanning";
    return signature + "|" + hackerIp + "|" + hackerName + "|" + (scan ? destPort : srcPort) +
           "->" + (scan ? srcPort : destPort);
}

std::vector<std::string> TextKeys(const std::string& out) {
    std::vector<std::string> keys;
    for (const Report& r : Reports(out, true)) keys.push_back(Key(r));
    return keys;
}

// The event_lines.py summary of a JSON file, as keys; false when a line is bad.
bool JsonKeys(const fs::path& file, const fs::path& dir, std::vector<std::string>& keys,
              std::string& problem) {
    const fs::path scratch = dir / "check";
    fs::create_directories(scratch);
    Outcome check = RunProgram({"python3", kEventLines, file.string()}, scratch, 30);
    problem = check.err;
    if (check.exitCode != 0) return false;
    for (const std::string& line : Lines(check.out)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
        if (line.back() == '\t') f.push_back("");
        if (f.size() != 5) {
            problem = "bad summary line " + line;
            return false;
        }
        keys.push_back(Key(f[0], f[1], f[2], f[3], f[4]));
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(EventsAsJson, EveryReportOfTheSampleIsALineInOrder) {
    VELLOX_NEED_PROGRAMS("python3");
    WorkFolder work;
    Outcome run = RunProgram(
        {kMonitor, "--read", kSample, "--station", kSampleStation, "--json", "events.json"},
        work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> text = TextKeys(run.out);
    ASSERT_EQ(text.size(), kSampleReports);
    std::vector<std::string> json;
    std::string problem;
    ASSERT_TRUE(JsonKeys(work.path() / "events.json", work.path(), json, problem)) << problem;
    EXPECT_EQ(json, text);

    // "-": the JSON owns standard output, the text moves to standard error.
    WorkFolder dash;
    Outcome piped = RunProgram(
        {kMonitor, "--read", kSample, "--station", kSampleStation, "--json", "-"}, dash.path());
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(TextKeys(piped.err), text);
    std::vector<std::string> fromStdout;
    ASSERT_TRUE(JsonKeys(dash.path() / "stdout", dash.path(), fromStdout, problem)) << problem;
    EXPECT_EQ(fromStdout, text);
}

TEST(EventsAsJson, AFolderThatCannotBeWrittenIsToldOnceAndTheOtherOutputsGoOn) {
    WorkFolder work;
    const std::string path = (work.path() / "missing" / "events.json").string();
    Outcome run = RunProgram(
        {kMonitor, "--read", kSample, "--station", kSampleStation, "--json", path}, work.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "vellox-monitor: Unable to write events to " + path +
                           ": No such file or directory\n");
    EXPECT_EQ(Reports(run.out, true).size(), kSampleReports);
    EXPECT_EQ(Count(ReadFile(work.path() / "vellox.log"), "Type of attack: "), kSampleReports);
}

TEST(EventsAsJson, BadOptionsEndWithCodeTwo) {
    WorkFolder work;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json"},
                                                 {"--json", ""},
                                                 {"--json", "a", "--json", "b"},
                                                 {"--interface", "eth0", "--interface", "eth0"}}) {
        std::vector<std::string> argv = {kMonitor, "--read", kSample, "--station", kSampleStation};
        argv.insert(argv.end(), args.begin(), args.end());
        Outcome run = RunProgram(argv, work.path());
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// The fields of "[vellox@32473 name="value" ...]" in one received line.
std::map<std::string, std::string> StructuredFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::size_t at = line.find("[vellox@32473");
    if (at == std::string::npos) return fields;
    at += 13;
    while (at < line.size() && line[at] == ' ') {
        const std::size_t equals = line.find("=\"", at);
        if (equals == std::string::npos) break;
        const std::string name = line.substr(at + 1, equals - at - 1);
        std::string value;
        std::size_t i = equals + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        fields[name] = value;
        at = i + 1;
    }
    if (at >= line.size() || line[at] != ']') fields.clear();  // torn
    return fields;
}

class ForwardedSyslog : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for mount and network namespaces";
        VELLOX_NEED_PROGRAMS("rsyslogd", "unshare", "ip");
    }
    // vellox-monitor with `args` behind a local rsyslog that forwards over TCP
    // to a second one ("none": no syslog runs at all).
    Outcome Run(const std::string& expected, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {
            "unshare", "--net", "--mount", kForward, work.path().string(),
            expected,  "--",    kMonitor};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path runner = work.path() / "runner";
        fs::create_directories(runner);
        Outcome outcome = RunProgram(argv, runner, 60);
        outcome.out = ReadFile(work.path() / "stdout");
        outcome.err = ReadFile(work.path() / "stderr") + outcome.err;
        return outcome;
    }
    WorkFolder work;
};

TEST_F(ForwardedSyslog, EachEventArrivesWholeAtTheReceiver) {
    Outcome run = Run(std::to_string(kSampleReports),
                      {"--read", kSample, "--station", kSampleStation, "--syslog"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> text = TextKeys(run.out);
    ASSERT_EQ(text.size(), kSampleReports);

    std::vector<std::string> received;
    for (const std::string& line : Lines(ReadFile(work.path() / "received.log"))) {
        if (line.find("vellox@32473") == std::string::npos) continue;
        // The receiver's own parser found the structured data in the header.
        EXPECT_EQ(line.rfind("vellox-monitor [vellox@32473 ", 0), 0u) << line;
        std::map<std::string, std::string> f = StructuredFields(line);
        ASSERT_FALSE(f.empty()) << "torn: " << line;
        for (const char* name : {"timestamp", "event_type", "src_ip", "src_port", "dest_ip",
                                 "dest_port", "proto", "direction", "alert.signature",
                                 "alert.category", "host", "hacker_ip", "hacker_name"}) {
            EXPECT_EQ(f.count(name), 1u) << name << " in " << line;
        }
        EXPECT_EQ(f["event_type"], "alert");
        received.push_back(Key(f["alert.signature"], f["hacker_ip"], f["hacker_name"],
                               f["src_port"], f["dest_port"]));
    }
    EXPECT_EQ(received, text);
}

TEST_F(ForwardedSyslog, NoSyslogRunningIsToldOnceAndTheOtherOutputsGoOn) {
    Outcome run = Run("none", {"--read", kSample, "--station", kSampleStation, "--syslog", "--json",
                               "events.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Count(run.err, "Unable to send events to syslog (/dev/log)"), 1u) << run.err;
    EXPECT_EQ(Reports(run.out, true).size(), kSampleReports);
    EXPECT_EQ(Count(ReadFile(work.path() / "events.json"), "\"event_type\":\"alert\""),
              kSampleReports);
}

// Under systemd: each event is one journal message with its fields, as
// libsystemd hands it to the journal's socket (a listener of the test's own,
// in a mount namespace).
TEST(Journal, EachEventIsOneMessageWithItsFields) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    VELLOX_NEED_PROGRAMS("unshare", "python3");
    WorkFolder work;
    const fs::path runner = work.path() / "runner";
    fs::create_directories(runner);
    Outcome run = RunProgram(
        {"unshare", "--mount", kJournal, work.path().string(), std::to_string(kSampleReports), "--",
         kMonitor, "--read", kSample, "--station", kSampleStation, "--syslog"},
        runner, 60);
    ASSERT_EQ(run.exitCode, 0) << run.err << ReadFile(work.path() / "stderr");
    const std::vector<std::string> text = TextKeys(ReadFile(work.path() / "stdout"));
    ASSERT_EQ(text.size(), kSampleReports);

    std::vector<std::string> received;
    std::map<std::string, std::string> fields;
    for (const std::string& line : Lines(ReadFile(work.path() / "journal.bin"))) {
        if (line.empty()) continue;
        if (line != "--- end ---") {
            const std::size_t equals = line.find('=');
            ASSERT_NE(equals, std::string::npos) << line;
            fields[line.substr(0, equals)] = line.substr(equals + 1);
            continue;
        }
        EXPECT_EQ(fields["MESSAGE_ID"], "620a98e4f1954a34acf2c1b667307a6b");
        EXPECT_EQ(fields["PRIORITY"], "4");
        EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "vellox-monitor");
        for (const char* name : {"TIMESTAMP", "EVENT_TYPE", "SRC_IP", "SRC_PORT", "DEST_IP",
                                 "DEST_PORT", "PROTO", "DIRECTION", "ALERT_SIGNATURE",
                                 "ALERT_CATEGORY", "HOST", "HACKER_IP", "HACKER_NAME", "MESSAGE"}) {
            EXPECT_EQ(fields.count(name), 1u) << name;
        }
        EXPECT_EQ(fields.count("CODE_FILE"), 0u);
        received.push_back(Key(fields["ALERT_SIGNATURE"], fields["HACKER_IP"],
                               fields["HACKER_NAME"], fields["SRC_PORT"], fields["DEST_PORT"]));
        fields.clear();
    }
    EXPECT_EQ(received, text);
}

}  // namespace
