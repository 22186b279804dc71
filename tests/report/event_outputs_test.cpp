// Every report also reaches the machine-readable outputs the profile names,
// and an output that fails takes nothing from the others.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <csignal>

#include <cstdio>
#include <fstream>
#include <functional>

#include "engine/AttackReport.h"
#include "engine/EngineServices.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/zone_guard.h"
#include "report/ConsoleReportTarget.h"
#include "report/EventOutputs.h"

namespace vellox {
namespace {

using testing::Addr;

class RecordingSystemLog : public SystemLog {
  public:
    explicit RecordingSystemLog(std::vector<SystemLogEntry>& sent) : sent_(sent) {}
    bool Send(const SystemLogEntry& entry) override {
        sent_.push_back(entry);
        return true;
    }

  private:
    std::vector<SystemLogEntry>& sent_;
};

std::string Text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

TransportRecord StationReset() {
    TransportRecord r{};
    r.direction = Outgoing;
    r.sourceAddress = Addr(10, 0, 0, 1);
    r.sourcePort = 139;
    r.destinationAddress = Addr(10, 0, 0, 7);
    r.destinationPort = 1031;
    return r;
}

TEST(EventOutputs, ReportsGoToTheProfilesOutputsAndAFailingOneTakesNothing) {
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
    services.resolver.names[Addr(10, 0, 0, 7)] = "scanner \"x\"";
    const std::string jsonPath = services.directory + "/events.json";
    services.settings.WriteProfileString(profile::kSettings, profile::kEventFile, jsonPath);

    std::vector<std::string> notices;
    std::vector<SystemLogEntry> sent;
    {
        EventOutputs outputs([&](const std::string& n) { notices.push_back(n); });
        outputs.ConfigureFromProfile(services.settings, "vellox-test");
        outputs.SendToSystemLog(std::make_unique<RecordingSystemLog>(sent));
        SetEventOutputs(&outputs);
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        ShowAttack(AttackNetBus1x, StationReset(), ProtoTcp, true, target);
        SetEventOutputs(nullptr);
    }
    const std::string json = Text(jsonPath);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2);
    EXPECT_NE(json.find("\"hacker_name\":\"scanner \\\"x\\\"\",\"sensor\":"), std::string::npos) << json;
    // Every line names the sensor (the host by default), the version and an id of its own.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2);
    const std::size_t firstId = json.find("\"event_id\":\"");
    const std::size_t secondId = json.find("\"event_id\":\"", firstId + 1);
    ASSERT_NE(secondId, std::string::npos) << json;
    EXPECT_NE(json.substr(firstId, 45), json.substr(secondId, 45));
    EXPECT_NE(json.find("\"vellox_version\":\"1.8 build 0702\""), std::string::npos);
    EXPECT_NE(json.find("\"signature\":\"Attention! NetBus 1.x intrusion\""), std::string::npos);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(std::find(sent[0].fields.begin(), sent[0].fields.end(),
                        std::pair<std::string, std::string>{"alert.signature", "TCP port scanning"}),
              sent[0].fields.end());
    EXPECT_TRUE(notices.empty());

    // A JSON file that cannot be written: the window, vellox.log and the
    // system log still get the report, the failure is told once, and the
    // lines that never reached the file are counted at the end.
    const std::string logBefore = services.LogFileText();
    {
        EventOutputs outputs([&](const std::string& n) { notices.push_back(n); });
        outputs.WriteJsonTo(services.directory + "/missing/events.json");
        outputs.SendToSystemLog(std::make_unique<RecordingSystemLog>(sent));
        SetEventOutputs(&outputs);
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        outputs.Flush();
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        SetEventOutputs(nullptr);
    }
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_GT(services.LogFileText().size(), logBefore.size());
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].rfind("Unable to write events to " + services.directory, 0), 0u);
    // At the end the loss is counted.
    EXPECT_EQ(notices[1], "2 lines could not be written to " + services.directory +
                              "/missing/events.json and are lost");
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// A capture file played at full speed leaves its lines to the owner's Flush;
// otherwise each call's lines (a report's five are one call) go out at once.
// What an output cannot take is counted: the system log's refused messages
// as they happen, the JSON lines still waiting at the end (a full device).
TEST(EventOutputs, LostLinesAreCounted) {
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
    struct Refusing : SystemLog {
        bool Send(const SystemLogEntry&) override { return false; }
    };
    std::vector<std::string> notices;
    EventOutputs outputs([&](const std::string& n) { notices.push_back(n); });
    const std::string json = services.logFilePath + ".json";
    ASSERT_TRUE(outputs.WriteJsonTo(json));  // opens; nothing to write yet
    outputs.SendToSystemLog(std::make_unique<Refusing>());
    SetEventOutputs(&outputs);
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    ShowAttack(AttackNetBus1x, StationReset(), ProtoTcp, true, target);
    SetEventOutputs(nullptr);
    EXPECT_EQ(outputs.LinesLost(), 3u);
    {
        // A file that takes no byte more stands in for a full disk.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const rlimit none{0, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        const std::uint64_t lost = outputs.CloseFiles();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(lost, 3u);
    }
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], "Unable to write events to " + json + ": File too large");
}

// The JSON line is written from the event and the system log gets its
// record: one event, one id, and the output's fields where they belong.
TEST(EventOutputs, AnAttackHasOneIdInEveryOutput) {
    testing::ZoneGuard zone("UTC0");
    testing::EngineTestServices services;
    std::vector<SystemLogEntry> sent;
    const std::string jsonPath = services.directory + "/events.json";
    {
        EventOutputs outputs(nullptr);
        ASSERT_TRUE(outputs.WriteJsonTo(jsonPath));
        outputs.SendToSystemLog(std::make_unique<RecordingSystemLog>(sent));
        outputs.SetInterface("eth0");
        outputs.SetCaptureFile("/x/a \"b\".pcap");
        outputs.SetSensor("s\\1");
        AttackEvent event;
        event.direction = Outgoing;
        event.sourceAddress = Addr(10, 0, 0, 1);
        event.destinationAddress = Addr(10, 0, 0, 7);
        event.frameNumber = 9;
        event.frameTimeMicros = 1;
        outputs.Attack(event);
        event.frameNumber = 0;
        outputs.Attack(event);
    }
    const std::string json = Text(jsonPath);
    ASSERT_EQ(sent.size(), 2u);
    std::size_t lineStart = 0;
    for (const SystemLogEntry& entry : sent) {
        const std::size_t lineEnd = json.find('\n', lineStart);
        ASSERT_NE(lineEnd, std::string::npos) << json;
        const std::string line = json.substr(lineStart, lineEnd + 1 - lineStart);
        lineStart = lineEnd + 1;
        ASSERT_FALSE(entry.fields.empty());
        EXPECT_EQ(entry.fields.back().first, "event_id");
        const std::string& id = entry.fields.back().second;
        EXPECT_EQ(id.size(), 32u);
        const std::string tail = std::string(&entry == &sent[0] ? ",\"pcap_cnt\":9" : "") +
                                 ",\"pcap_filename\":\"/x/a \\\"b\\\".pcap\",\"sensor\":\"s\\\\1\","
                                 "\"vellox_version\":\"1.8 build 0702\",\"event_id\":\"" + id + "\"}\n";
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        EXPECT_NE(line.find("+0000\",\"in_iface\":\"eth0\",\"flow_id\":"), std::string::npos) << line;
        EXPECT_EQ(entry.fields[1], (std::pair<std::string, std::string>{"in_iface", "eth0"}));
    }
    EXPECT_NE(sent[0].fields.back().second, sent[1].fields.back().second);
}

TEST(EventOutputs, ConsoleLinesLeaveByCallOrByTheOwnersFlush) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto written = [&] {
        std::string text(4096, '\0');
        text.resize(static_cast<std::size_t>(pread(fileno(out), text.data(), text.size(), 0)));
        return text;
    };
    {
        ConsoleReportTarget target(out, ConsoleReportTarget::Flushing::ByOwner);
        target.AddLine("banner");
        const std::string report[] = {"a", "b"};
        target.AddLines(report, 2);
        EXPECT_EQ(written(), "");
        target.Flush();
        EXPECT_EQ(written(), "banner\na\nb\n");
    }
    ConsoleReportTarget target(out);
    const std::string report[] = {"c", "d"};
    target.AddLines(report, 2);
    EXPECT_EQ(written(), "banner\na\nb\nc\nd\n");
    EXPECT_EQ(target.LineCount(), 2);
    std::fclose(out);
}

// Each write() holds whole lines: a report's lines in one, the owner's
// batch cut at line ends into pieces a pipe keeps whole. A packet socket
// shows the writes as they were made (one packet each).
TEST(EventOutputs, ConsoleWritesHoldWholeLinesOnly) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    const int buffer = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    std::FILE* out = fdopen(pair[0], "w");
    ASSERT_NE(out, nullptr);
    setvbuf(out, nullptr, _IONBF, 0);  // as standard error is
    auto packets = [&] {
        std::vector<std::string> seen;
        char data[1 << 16];
        for (ssize_t n; (n = recv(pair[1], data, sizeof data, MSG_DONTWAIT)) > 0;) {
            seen.emplace_back(data, static_cast<std::size_t>(n));
        }
        return seen;
    };
    {
        ConsoleReportTarget target(out);
        const std::string report[] = {std::string(73, '-'), "Type of attack: TCP port scanning",
                                      "Time: x", "Hacker IP: 10.0.0.7 ()", "Ports: 1031->139"};
        target.AddLines(report, 5);
        EXPECT_EQ(packets(), std::vector<std::string>{report[0] + "\n" + report[1] + "\n" +
                                                      report[2] + "\n" + report[3] + "\n" +
                                                      report[4] + "\n"});
    }
    ConsoleReportTarget batched(out, ConsoleReportTarget::Flushing::ByOwner);
    std::size_t total = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(i % 37, 'x');
        batched.AddLine(line);
        total += line.size() + 1;
    }
    batched.Flush();
    const std::vector<std::string> seen = packets();
    EXPECT_GT(seen.size(), 1u);
    std::size_t received = 0;
    for (const std::string& packet : seen) {
        EXPECT_LE(packet.size(), static_cast<std::size_t>(PIPE_BUF));
        EXPECT_EQ(packet.back(), '\n');
        EXPECT_EQ(packet.rfind("line ", 0), 0u);
        received += packet.size();
    }
    EXPECT_EQ(received, total);
    std::fclose(out);
    close(pair[1]);
}

}  // namespace
}  // namespace vellox
