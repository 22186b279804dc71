// Every report also reaches the machine-readable outputs the profile names,
// and an output that fails takes nothing from the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "engine/AttackReport.h"
#include "engine/ConsoleReportTarget.h"
#include "engine/EngineServices.h"
#include "engine/EventOutputs.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"

namespace vellox {
namespace {

using testing::Addr;

// Sends attack reports through ShowAttack while an EventOutputs object is registered, then
// compares what reached the JSON file, the system log and the program's own log. The object is
// registered by pointer, so each block unregisters it before it goes out of scope. Entries and
// notices are gathered in vectors outside the blocks and add up over both. A second test checks
// when console lines really reach their file.
class RecordingSystemLog : public SystemLog {
  public:
    explicit RecordingSystemLog(std::vector<SystemLogEntry>& sent) : sent_(sent) {}
    bool Send(const SystemLogEntry& entry) override {
        sent_.push_back(entry);
        return true;
    }

  private:
    // A reference to the test's vector, because the outputs own this object and the entries are
    // read after both are gone.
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
    // The quotes in the name must come out escaped in the JSON line.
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
    // The match runs over the line break: the name is the last field, and the next report's object
    // starts right on the following line.
    EXPECT_NE(json.find("\"hacker_name\":\"scanner \\\"x\\\"\"}\n{"), std::string::npos) << json;
    EXPECT_NE(json.find("\"signature\":\"Attention! NetBus 1.x intrusion\""), std::string::npos);
    ASSERT_EQ(sent.size(), 2u);
    // Nested fields are flattened to dotted names. Index 8 follows the time, the event type, four
    // address and port fields, the protocol and the direction; a field added before it moves the
    // index.
    EXPECT_EQ(sent[0].fields[8],
              (std::pair<std::string, std::string>{"alert.signature", "TCP port scanning"}));
    EXPECT_TRUE(notices.empty());

    // A JSON file that cannot be written: the window, vellox.log and the
    // system log still get the report, and the failure is told once.
    const std::string logBefore = services.LogFileText();
    {
        EventOutputs outputs([&](const std::string& n) { notices.push_back(n); });
        outputs.WriteJsonTo(services.directory + "/missing/events.json");
        outputs.SendToSystemLog(std::make_unique<RecordingSystemLog>(sent));
        SetEventOutputs(&outputs);
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        // Flushing between the reports brings out the first write failure before the second
        // report, which must not add another notice.
        outputs.Flush();
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        SetEventOutputs(nullptr);
    }
    // Two entries from the first block and two from this one.
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_GT(services.LogFileText().size(), logBefore.size());
    ASSERT_EQ(notices.size(), 1u);
    // Searching from position 0 backwards tests for a prefix, so the rest of the message is left
    // open.
    EXPECT_EQ(notices[0].rfind("Unable to write events to " + services.directory, 0), 0u);
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// Monitors that share one output write a report's lines in one piece at its
// end (its entry and the log-file refusal); other lines go out at once.
TEST(EventOutputs, BatchedConsoleLinesAreOutAtTheEndOfEachReport) {
    testing::EngineTestServices services;
    SetEngineLogFilePath(services.directory + "/missing/vellox.log");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ConsoleReportTarget target(out, ConsoleReportTarget::Flushing::EachReport);
    auto written = [&] {
        std::string text(4096, '\0');
        text.resize(static_cast<std::size_t>(pread(fileno(out), text.data(), text.size(), 0)));
        return text;
    };
    target.AddLine("banner");
    EXPECT_EQ(written(), "banner\n");
    target.ReportLinesBegin();
    target.AddLine("held");
    EXPECT_EQ(written(), "banner\n");
    target.ReportLinesDone();
    // What the output held after each line of the report: nothing of it yet.
    class Watching : public ConsoleReportTarget {
      public:
        Watching(std::FILE* out, std::function<std::string()> look)
            : ConsoleReportTarget(out, Flushing::EachReport), look_(std::move(look)) {}
        void AddLine(const std::string& line) override {
            ConsoleReportTarget::AddLine(line);
            seen.push_back(look_());
        }
        std::vector<std::string> seen;

      private:
        std::function<std::string()> look_;
    };
    const std::string before = written();
    Watching watching(out, written);
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, watching);
    ASSERT_EQ(watching.seen.size(), 6u);
    for (const std::string& seen : watching.seen) EXPECT_EQ(seen, before);
    const std::string text = written();
    EXPECT_EQ(
        text.rfind(
            "banner\nheld\n" + std::string(73, '-') + "\nType of attack: TCP port scanning\n", 0),
        0u)
        << text;
    EXPECT_NE(text.find("Ports: 1031->139\nUnable to open vellox.log\n"), std::string::npos)
        << text;
    std::fclose(out);
}

}  // namespace
}  // namespace vellox
