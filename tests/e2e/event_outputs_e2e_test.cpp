// vellox-monitor's machine-readable outputs as a collector sees them: JSON
// lines checked by a real JSON parser against the text reports of the shipped
// sample, and syslog messages forwarded by one real rsyslog to another.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <map>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

const std::string kForward = kSource + "/tests/e2e/syslog_forward.sh";
const std::string kJournal = kSource + "/tests/e2e/journal_capture.sh";
const std::string kRelp = kSource + "/tests/e2e/relp_forward.sh";
const std::string kShippedRelp = kSource + "/resources/rsyslog.d/60-vellox-relp.conf";

// A report as "type|hacker|host|first->second", the way the text shows it;
// a scan record's ports line is its own account, so it is left out.
std::string Key(const Report& r) {
    if (IsScanRecordType(r.type)) return r.type + "|" + r.hacker + "|" + r.host + "|";
    return r.type + "|" + r.hacker + "|" + r.host + "|" + std::to_string(r.sourcePort) + "->" +
           std::to_string(r.destinationPort);
}

// The same key from an event's fields. The attacker is the event's source;
// the text's pair is the frame's own (source port first), except for a port
// scan, whose pair starts with the attacker's port too.
std::string Key(const std::string& signature, const std::string& hackerIp,
                const std::string& hackerName, const std::string& srcPort,
                const std::string& destPort, const std::string& direction) {
    if (IsScanRecordType(signature)) return signature + "|" + hackerIp + "|" + hackerName + "|";
    const bool turned = direction == "outgoing" && signature != "TCP port scanning";
    return signature + "|" + hackerIp + "|" + hackerName + "|" + (turned ? destPort : srcPort) +
           "->" + (turned ? srcPort : destPort);
}

// The attacker named as the source of every event: src_ip is hacker_ip.
bool AttackerIsSource(const std::map<std::string, std::string>& f, std::string& problem) {
    if (f.at("hacker_ip") == "0.0.0.0" || f.at("src_ip") == f.at("hacker_ip")) return true;
    problem = "src_ip " + f.at("src_ip") + " is not the attacker " + f.at("hacker_ip");
    return false;
}

std::vector<std::string> TextKeys(const std::string& out) {
    std::vector<std::string> keys;
    for (const Report& r : Reports(out, true)) keys.push_back(Key(r));
    return keys;
}

// The event_lines.py summary of a JSON file (every line valid by the
// schema), as keys of the attacks and the held-back lines; false when a line
// is bad or an attack does not have its attacker as the source.
bool JsonKeys(const fs::path& file, const fs::path& dir, std::vector<std::string>& keys,
              std::string& problem, std::vector<std::string>* held = nullptr) {
    const fs::path scratch = dir / "check";
    fs::create_directories(scratch);
    Outcome check = RunProgram({"python3", kEventLines, file.string(), kSchema}, scratch, 30);
    problem = check.err;
    if (check.exitCode != 0) return false;
    for (const std::string& line : Lines(check.out)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
        if (line.back() == '\t') f.push_back("");
        if (f[0] == "held" && f.size() == 5) {
            if (held) held->push_back(f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4]);
            continue;
        }
        if (f[0] != "attack" || f.size() != 10) {
            problem = "bad summary line " + line;
            return false;
        }
        if (f[2] != "0.0.0.0" && f[4] != f[2]) {
            problem = "src_ip is not the attacker in " + line;
            return false;
        }
        keys.push_back(Key(f[1], f[2], f[3], f[5], f[7], f[8]));
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A connect scan of 1,000 ports in one second of capture time from
// 10.0.0.9 (scan_capture.py), and a profile in `runner` with the default
// report limit (10 reports of a type a second).
constexpr int kScanPorts = 1000;
const std::string kScanStation = "02:00:00:00:00:02";

fs::path ScanUnderTheDefaultLimit(const fs::path& dir, const fs::path& runner) {
    const fs::path profile = runner / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << "ReportLimit=10\n";
    const fs::path capture = dir / "scan.pcap";
    RunProgram({"python3", kScanCapture, capture.string(), std::to_string(kScanPorts)}, runner);
    return capture;
}

// What the scan gives in any output: its first ten refusals, the scanner's
// port (40001 up) to the refused one (1 up), the scan's record at its fifth
// port (the default threshold) and its final one when the run ends (the
// scan has been quiet far longer than the window by then); and one summary
// of the rest.
std::vector<std::string> ScanKeys() {
    const std::string record = "TCP connect scanning|10.0.0.9||";
    std::vector<std::string> keys;
    for (int i = 0; i < 10; ++i) {
        keys.push_back("TCP port scanning|10.0.0.9||" + std::to_string(40001 + i) + "->" +
                       std::to_string(1 + i));
        if (i + 1 == 5) keys.push_back(record);
    }
    keys.push_back(record);
    return keys;
}
// The scan's messages in syslog or the journal: its events and the summary.
const std::string kScanMessages = std::to_string(ScanKeys().size() + 1);
const std::string kScanSummary = "Reports held back: TCP port scanning|990|10.0.0.9|10.0.0.9 (990)";

// Every report of the scan is counted in the JSON lines: ten alerts (the
// scanner as their source, the frame numbers of the station's resets) and
// a summary naming the scanner with the 990 held back; the text says the same.
TEST(EventsAsJson, AScanPastTheLimitIsTenAlertsAndASummaryWithItsSource) {
    VELLOX_NEED_PROGRAMS("python3");
    WorkFolder work;
    const fs::path capture = ScanUnderTheDefaultLimit(work.path(), work.path());
    Outcome run = RunProgram(
        {kMonitor, "--read", capture.string(), "--station", kScanStation, "--json", "events.json"},
        work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TextKeys(run.out), ScanKeys());
    EXPECT_NE(run.out.find("Reports held back: 990 of TCP port scanning from 1 source\nTime: "
                           "Sun Jul 05 11:03:35 2026 [GMT +00:00]\nFrom: 10.0.0.9 (990)\n"),
              std::string::npos)
        << run.out;
    std::vector<std::string> keys, held;
    std::string problem;
    ASSERT_TRUE(JsonKeys(work.path() / "events.json", work.path(), keys, problem, &held))
        << problem;
    EXPECT_EQ(keys, ScanKeys());
    EXPECT_EQ(held, std::vector<std::string>{kScanSummary});
    // Each alert names the capture and its frame: the reset of port i is frame 2i.
    const std::string json = ReadFile(work.path() / "events.json");
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(Count(json, "\"pcap_cnt\":" + std::to_string(2 * i) + ","), 1u) << i;
    }
    // Every alert, the summary and the stats.
    EXPECT_EQ(Count(json, "\"pcap_filename\":\"" + capture.string() + "\""), ScanKeys().size() + 2);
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
    // The whole of standard output goes through the JSON check, so one stray text line in it would
    // fail.
    ASSERT_TRUE(JsonKeys(dash.path() / "stdout", dash.path(), fromStdout, problem)) << problem;
    EXPECT_EQ(fromStdout, text);
}

// An event file that cannot be written at the start stops the run with the
// reason, before anything is reported: a sensor must not look quiet.
TEST(EventsAsJson, AFileThatCannotBeWrittenAtTheStartEndsWithCodeTwo) {
    WorkFolder work;
    const std::string path = (work.path() / "missing" / "events.json").string();
    Outcome run = RunProgram(
        {kMonitor, "--read", kSample, "--station", kSampleStation, "--json", path}, work.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "vellox-monitor: Unable to write events to " + path +
                           ": No such file or directory\n");
    EXPECT_EQ(Reports(run.out, true).size(), 0u);
    EXPECT_FALSE(fs::exists(work.path() / "vellox.log"));
}

TEST(EventsAsJson, BadOptionsEndWithCodeTwo) {
    WorkFolder work;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json"},
                                                 {"--json", ""},
                                                 {"--json", "a", "--json", "b"},
                                                 {"--interface", "eth0", "--interface", "eth0"}}) {
        // A valid run in itself, so code 2 comes from the added options. They go last, which
        // leaves the --json of the first case without a value.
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
    // The length of "[vellox@32473", which puts at on the space before the first name.
    at += 13;
    // Each round starts on the space before a name and ends behind the closing quote. In '
    // host="a"' the name lies between the space and the equals sign, four characters.
    while (at < line.size() && line[at] == ' ') {
        const std::size_t equals = line.find("=\"", at);
        if (equals == std::string::npos) break;
        const std::string name = line.substr(at + 1, equals - at - 1);
        std::string value;
        std::size_t i = equals + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            // A backslash makes the next character part of the value, so a\"b is read as a"b and
            // the escaped quote does not end it.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        fields[name] = value;
        at = i + 1;
    }
    // A whole element closes with ] right after the last value. If the line breaks off within a
    // value, i stops at the end of the line and at lies beyond it, so the fields found so far are
    // dropped and the caller sees an empty map.
    if (at >= line.size() || line[at] != ']') fields.clear();  // torn
    return fields;
}

// Runs the monitor in network and mount namespaces of its own, apart from the machine's syslog. A
// skip in SetUp keeps the test body from running.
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
        // The wrapper's own output lands here, apart from the stdout and stderr files in the work
        // folder. Those two are the monitor's: the first replaces outcome.out, the second goes in
        // front of the wrapper's messages.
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
        if (f.count("held_back.reports") != 0 || f["event_type"] == "stats") continue;
        for (const char* name : {"timestamp", "event_type", "src_ip", "src_port", "dest_ip",
                                 "dest_port", "proto", "direction", "alert.signature",
                                 "alert.category", "alert.signature_id", "community_id", "host",
                                 "hacker_ip", "hacker_name", "sensor", "event_id"}) {
            EXPECT_EQ(f.count(name), 1u) << name << " in " << line;
        }
        EXPECT_EQ(f["event_type"], "alert");
        std::string problem;
        EXPECT_TRUE(AttackerIsSource(f, problem)) << problem;
        received.push_back(Key(f["alert.signature"], f["hacker_ip"], f["hacker_name"],
                               f["src_port"], f["dest_port"], f["direction"]));
    }
    EXPECT_EQ(received, text);
}

TEST_F(ForwardedSyslog, AScanPastTheLimitIsTenAlertsAndASummaryWithItsSource) {
    VELLOX_NEED_PROGRAMS("python3");
    const fs::path capture = ScanUnderTheDefaultLimit(work.path(), work.path() / "runner");
    Outcome run =
        Run(kScanMessages, {"--read", capture.string(), "--station", kScanStation, "--syslog"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> received, held;
    for (const std::string& line : Lines(ReadFile(work.path() / "received.log"))) {
        if (line.find("vellox@32473") == std::string::npos) continue;
        std::map<std::string, std::string> f = StructuredFields(line);
        ASSERT_FALSE(f.empty()) << "torn: " << line;
        if (f["event_type"] == "stats") continue;
        if (f.count("held_back.reports") != 0) {
            held.push_back(f["alert.signature"] + "|" + f["held_back.reports"] + "|" +
                           f["src_ip"] + "|" + f["held_back.top"]);
            continue;
        }
        std::string problem;
        EXPECT_TRUE(AttackerIsSource(f, problem)) << problem;
        received.push_back(Key(f["alert.signature"], f["hacker_ip"], f["hacker_name"],
                               f["src_port"], f["dest_port"], f["direction"]));
    }
    EXPECT_EQ(received, ScanKeys());
    EXPECT_EQ(held, std::vector<std::string>{kScanSummary});
}

// A system log that no one runs at the start stops the run before a frame
// is read, as a JSON file that cannot be made does.
TEST_F(ForwardedSyslog, NoSyslogRunningAtTheStartStopsTheRun) {
    Outcome run = Run("none", {"--read", kSample, "--station", kSampleStation, "--syslog", "--json",
                               "events.json"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_NE(run.err.find("vellox-monitor: no events can go to the system log (--syslog): "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("syslog (/dev/log: No such file or directory)"), std::string::npos)
        << run.err;
    EXPECT_EQ(Reports(run.out).size(), 0u);
}

// A system log that goes away in the middle of a run: said once, the JSON
// file goes on with every event, and the final stats count what was lost.
TEST_F(ForwardedSyslog, ASyslogThatStopsLaterIsToldOnceAndTheLossCounted) {
    VELLOX_NEED_PROGRAMS("python3");
    constexpr int kEvents = 300;
    const fs::path runner = work.path() / "runner";
    const fs::path profile = runner / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << "ReportLimit=0\n";
    ASSERT_EQ(mkfifo((work.path() / "capture.fifo").c_str(), 0600), 0);
    // Three seconds of refusals; the forwarding rsyslog is killed after one.
    const std::string stream = "python3 \"$0\" capture.fifo " + std::to_string(kEvents) +
                               " 100 & (sleep 1; kill \"$(cat sender.pid)\") & exec \"$1\" "
                               "--read capture.fifo --station 02:00:00:00:00:02 --syslog "
                               "--json events.json --stats-interval 3600";
    Outcome run = RunProgram({"unshare", "--net", "--mount", kForward, work.path().string(), "1",
                              "--", "sh", "-c", stream, kScanCapture, kMonitor},
                             runner, 60);
    run.err = ReadFile(work.path() / "stderr") + run.err;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Count(run.err, "Unable to send events to syslog (/dev/log): no system log is running"),
              1u)
        << run.err;
    const std::string events = ReadFile(work.path() / "events.json");
    // Every refusal's alert (the scan's own records come beside them).
    EXPECT_EQ(Count(events, "\"signature\":\"TCP port scanning\""),
              static_cast<std::size_t>(kEvents));
    const std::size_t at = events.rfind("\"event_lines_lost\":");
    ASSERT_NE(at, std::string::npos) << events.substr(events.size() > 600 ? events.size() - 600 : 0);
    unsigned long long lost = 0;
    ASSERT_EQ(std::sscanf(events.c_str() + at, "\"event_lines_lost\":%llu", &lost), 1);
    EXPECT_GT(lost, 0u);
    EXPECT_LT(lost, static_cast<unsigned long long>(kEvents));
}

// The shipped RELP forwarding under a stream of 2,000 refusals while the
// collector is killed and started again: every event arrives whole and once,
// with the facility asked for. The stream is stamped with the time it is
// written, so its scan is found but not yet over when the run ends: one
// scan record besides the refusals.
TEST(RelpForwarding, EveryEventArrivesOnceWholeThoughTheCollectorRestarts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for mount and network namespaces";
    VELLOX_NEED_PROGRAMS("rsyslogd", "unshare", "ip", "python3");
    if (!fs::exists("/usr/lib/x86_64-linux-gnu/rsyslog/omrelp.so") &&
        !fs::exists("/usr/lib/rsyslog/omrelp.so")) {
        GTEST_SKIP() << "needs rsyslog-relp";
    }
    constexpr int kRefusals = 2000;
    constexpr int kEvents = kRefusals + 1;
    WorkFolder work;
    const fs::path runner = work.path() / "runner";
    const fs::path profile = runner / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << "ReportLimit=0\n";
    ASSERT_EQ(mkfifo((work.path() / "capture.fifo").c_str(), 0600), 0);
    const std::string stream =
        "python3 \"$0\" capture.fifo " + std::to_string(kRefusals) +
        " 800 & exec \"$1\" --read capture.fifo --station 02:00:00:00:00:02 --syslog "
        "--syslog-facility local3 --stats-interval 0";
    Outcome run = RunProgram({"unshare", "--net", "--mount", kRelp, work.path().string(),
                              kShippedRelp, std::to_string(kEvents), "--", "sh", "-c", stream,
                              kScanCapture, kMonitor},
                             runner, 90);
    ASSERT_EQ(run.exitCode, 0) << run.err << ReadFile(work.path() / "stderr")
                               << ReadFile(work.path() / "sender.err");
    std::set<std::string> ids;
    std::set<int> ports;
    std::size_t received = 0, records = 0;
    for (const std::string& line : Lines(ReadFile(work.path() / "received.log"))) {
        if (line.find("vellox@32473") == std::string::npos) continue;
        ++received;
        EXPECT_EQ(line.rfind("local3 vellox-monitor [vellox@32473 ", 0), 0u) << line;
        std::map<std::string, std::string> f = StructuredFields(line);
        ASSERT_FALSE(f.empty()) << "torn: " << line;
        EXPECT_TRUE(ids.insert(f["event_id"]).second) << "twice: " << line;
        if (IsScanRecordType(f["alert.signature"])) {
            ++records;
        } else {
            ports.insert(std::stoi(f["src_port"]));
        }
    }
    // The collector went down in the middle of the stream.
    int killedAt = -1;
    std::sscanf(ReadFile(work.path() / "restart.log").c_str(), "killed at %d", &killedAt);
    EXPECT_GT(killedAt, 0);
    EXPECT_LT(killedAt, kEvents / 2);
    EXPECT_EQ(received, static_cast<std::size_t>(kEvents)) << "killed at " << killedAt;
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(kRefusals));
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(*ports.begin(), 40001);
    EXPECT_EQ(*ports.rbegin(), 40000 + kRefusals);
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
        if (fields.count("HELD_BACK_REPORTS") != 0 || fields["EVENT_TYPE"] == "stats") {
            fields.clear();
            continue;
        }
        for (const char* name : {"TIMESTAMP", "EVENT_TYPE", "SRC_IP", "SRC_PORT", "DEST_IP",
                                 "DEST_PORT", "PROTO", "DIRECTION", "ALERT_SIGNATURE",
                                 "ALERT_CATEGORY", "ALERT_SIGNATURE_ID", "COMMUNITY_ID", "HOST",
                                 "HACKER_IP", "HACKER_NAME", "SENSOR", "EVENT_ID", "MESSAGE"}) {
            EXPECT_EQ(fields.count(name), 1u) << name;
        }
        EXPECT_EQ(fields.count("CODE_FILE"), 0u);
        received.push_back(Key(fields["ALERT_SIGNATURE"], fields["HACKER_IP"],
                               fields["HACKER_NAME"], fields["SRC_PORT"], fields["DEST_PORT"],
                               fields["DIRECTION"]));
        fields.clear();
    }
    EXPECT_EQ(received, text);
}

// The messages the journal listener kept, each as its fields.
std::vector<std::map<std::string, std::string>> JournalMessages(const fs::path& file) {
    std::vector<std::map<std::string, std::string>> messages(1);
    for (const std::string& line : Lines(ReadFile(file))) {
        if (line == "--- end ---") {
            messages.emplace_back();
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            messages.back()[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    messages.pop_back();
    return messages;
}

TEST(Journal, AScanPastTheLimitIsTenAlertsAndASummaryWithItsSource) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    VELLOX_NEED_PROGRAMS("unshare", "python3");
    WorkFolder work;
    const fs::path runner = work.path() / "runner";
    const fs::path capture = ScanUnderTheDefaultLimit(work.path(), runner);
    Outcome run = RunProgram({"unshare", "--mount", kJournal, work.path().string(), kScanMessages, "--",
                              kMonitor, "--read", capture.string(), "--station", kScanStation,
                              "--syslog"},
                             runner, 60);
    ASSERT_EQ(run.exitCode, 0) << run.err << ReadFile(work.path() / "stderr");
    std::vector<std::string> received, held;
    for (std::map<std::string, std::string>& f : JournalMessages(work.path() / "journal.bin")) {
        if (f["EVENT_TYPE"] == "stats") continue;
        EXPECT_EQ(f["PRIORITY"], "4");
        if (f.count("HELD_BACK_REPORTS") != 0) {
            held.push_back(f["ALERT_SIGNATURE"] + "|" + f["HELD_BACK_REPORTS"] + "|" + f["SRC_IP"] +
                           "|" + f["HELD_BACK_TOP"]);
            EXPECT_EQ(f["MESSAGE"], "Reports held back: 990 of TCP port scanning from 10.0.0.9 (990)");
            continue;
        }
        EXPECT_EQ(f["SRC_IP"], "10.0.0.9");
        received.push_back(Key(f["ALERT_SIGNATURE"], f["HACKER_IP"], f["HACKER_NAME"],
                               f["SRC_PORT"], f["DEST_PORT"], f["DIRECTION"]));
    }
    EXPECT_EQ(received, ScanKeys());
    EXPECT_EQ(held, std::vector<std::string>{kScanSummary});
}

}  // namespace
