// The attack report: log-window entry, log-file record, tray alert, the
// alert's and warning's rules, the time text and dial-up hang-up.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/AttackReport.h"
#include "engine/EngineServices.h"
#include "engine/FrameDispatch.h"
#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/zone_guard.h"
#include "report/AttackDialogs.h"
#include "report/ConsoleReportTarget.h"
#include "report/ReportText.h"

namespace vellox {
namespace {

using testing::Addr;

using testing::ZoneGuard;

TransportRecord Record(Direction direction, const IpAddress& source, int sourcePort,
                       const IpAddress& destination, int destinationPort) {
    // Fields not set here stay zero. Among them is frameTimeMicros, so reports made from these
    // records take their time from the engine's clock.
    TransportRecord r{};
    r.direction = direction;
    r.sourceAddress = source;
    r.sourcePort = sourcePort;
    r.destinationAddress = destination;
    r.destinationPort = destinationPort;
    return r;
}

// The station's reset from port 139 to the scanner 10.0.0.7:1031.
TransportRecord StationReset() {
    // Outgoing makes the destination the hacker. A port scan prints its ports turned round,
    // hacker's first, so this record reads as 1031->139.
    return Record(Outgoing, Addr(10, 0, 0, 1), 139, Addr(10, 0, 0, 7), 1031);
}

// Each test gets fresh services, with a resolver, settings, dial-up and log file of its own, and a
// target that records what the window, tray and dialogs were given. ShowAttack receives the target
// as an argument but reaches the services without one, so they have to exist before the first
// report.
class AttackReportTest : public ::testing::Test {
  protected:
    // Declared first, so the zone is set before the services are built and is let go after them.
    // The expected time texts rely on UTC.
    ZoneGuard zone{"UTC0"};
    testing::EngineTestServices services;
    testing::RecordingReportTarget target;
};

// The window's rule comes before an entry and has 73 dashes; the file's comes after a record and
// has 71. They are not interchangeable.
const std::string kWindowSeparator(73, '-');
const std::string kFileSeparator(71, '-');

TEST_F(AttackReportTest, PortScanEntryAndRecord) {
    services.resolver.names[Addr(10, 0, 0, 7)] = "scanner.example.net";
    // Two lines that are already there show that an entry is appended, and they shift the index
    // that is checked below.
    target.lines = {"earlier line", "another"};
    ASSERT_EQ(ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target), 0);

    const std::vector<std::string> entry = {
        kWindowSeparator,
        "Type of attack: TCP port scanning",
        "Time: Mon Jul 05 11:03:35 1999 [GMT +00:00]",
        "Hacker IP: 10.0.0.7 (scanner.example.net)",
        "Ports: 1031->139",
    };
    EXPECT_EQ(std::vector<std::string>(target.lines.begin() + 2, target.lines.end()), entry);
    // Two old lines and five new ones make seven, so the last has index 6 and the list is scrolled
    // down to it.
    EXPECT_EQ(target.topIndex, 6);
    // Exactly one lookup, for the hacker; the station's own address is not resolved.
    EXPECT_EQ(services.resolver.lookups, std::vector<IpAddress>{Addr(10, 0, 0, 7)});
    EXPECT_TRUE(target.trayTips.empty());  // the window is shown
    EXPECT_EQ(target.warnings, 1);

    // The same four text lines as in the window, but with CR LF ends, no rule in front and the
    // shorter rule behind.
    const std::string record =
        "Type of attack: TCP port scanning\r\n"
        "Time: Mon Jul 05 11:03:35 1999 [GMT +00:00]\r\n"
        "Hacker IP: 10.0.0.7 (scanner.example.net)\r\n"
        "Ports: 1031->139\r\n" +
        kFileSeparator + "\r\n";
    EXPECT_EQ(services.LogFileText(), record);

    // A second report appends its record right after the first.
    ASSERT_EQ(ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target), 0);
    EXPECT_EQ(services.LogFileText(), record + record);
}

// The hacker is the source of an incoming record and the destination of an outgoing one; for
// Foreign neither is chosen and the address reads 0.0.0.0. Ports are printed source->destination,
// except for a port scan, which swaps them: source 1031 and destination 139 give 139->1031. The
// direction also picks the wording for Back Orifice: scanning, intrusion or the bare name. No
// names are set, so the brackets stay empty.
TEST_F(AttackReportTest, TypeHackerAndPortsFollowTypeAndDirection) {
    const IpAddress station = Addr(10, 0, 0, 1), peer = Addr(10, 0, 0, 7);
    struct Case {
        AttackType type;
        TransportRecord record;
        const char* typeLine;
        const char* hackerLine;
        const char* portsLine;
    } cases[] = {
        {AttackBackOrifice, Record(Incoming, peer, 1200, station, 31337),
         "Type of attack: Back Orifice scanning", "Hacker IP: 10.0.0.7 ()", "Ports: 1200->31337"},
        {AttackBackOrifice, Record(Outgoing, station, 31337, peer, 1200),
         "Type of attack: Attention! Back Orifice intrusion", "Hacker IP: 10.0.0.7 ()",
         "Ports: 31337->1200"},
        {AttackBackOrifice, Record(Foreign, peer, 1200, station, 31337),
         "Type of attack: Back Orifice", "Hacker IP: 0.0.0.0 (Error finding IP)",
         "Ports: 1200->31337"},
        {AttackNetBus1x, Record(Outgoing, station, 12345, peer, 1100),
         "Type of attack: Attention! NetBus 1.x intrusion", "Hacker IP: 10.0.0.7 ()",
         "Ports: 12345->1100"},
        {AttackNetBus2Pro, Record(Incoming, peer, 1100, station, 20034),
         "Type of attack: Attention! NetBus 2.0 Pro intrusion", "Hacker IP: 10.0.0.7 ()",
         "Ports: 1100->20034"},
        {AttackPortScan, Record(Incoming, peer, 1031, station, 139),
         "Type of attack: TCP port scanning", "Hacker IP: 10.0.0.7 ()", "Ports: 139->1031"},
        {static_cast<AttackType>(99), Record(Incoming, peer, 1, station, 2),
         "Type of attack: Error getting attack type", "Hacker IP: 10.0.0.7 ()", "Ports: 1->2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeLine);
        // Lines pile up in the target, and the checks below count from the start of a single
        // entry: 0 is the rule, 1 the type, 2 the time, 3 the hacker and 4 the ports.
        target.lines.clear();
        ASSERT_EQ(ShowAttack(c.type, c.record, ProtoUdp, false, target), 0);
        // Stops the test here if the entry is short, since the indexes below would otherwise run
        // past the end.
        ASSERT_EQ(target.lines.size(), 5u);
        EXPECT_EQ(target.lines[1], c.typeLine);
        EXPECT_EQ(target.lines[3], c.hackerLine);
        EXPECT_EQ(target.lines[4], c.portsLine);
    }
    // Only the two named directions are looked up.
    EXPECT_EQ(services.resolver.lookups.size(), 6u);
}

// A thread keeps its last report's lines for the next one that reads alike
// (the window's lines and the file's record of one report): each report
// below differs from the one before in one thing only, and its lines and
// record still follow it.
TEST_F(AttackReportTest, KeptLinesFollowEveryChangeOfTheReport) {
    AttackEvent event = MakeAttackEvent(AttackPortScan, StationReset(), ProtoTcp, false);
    // The last microsecond of second 35. The "second" step adds one microsecond and so moves the
    // printed time to 36.
    event.frameTimeMicros = 931172615LL * 1000000 + 999999;  // Mon Jul 05 11:03:35 1999 UTC
    // The steps build on one another, as all of them change the same event: "Ports: 1032->140"
    // needs both port steps before it. The zone step leaves the event alone and changes only the
    // time zone, so comparing events is not enough to decide that kept lines still fit. The type
    // step turns the ports round because only a port scan swaps them, and a scan detail takes the
    // place of the port numbers.
    struct Step {
        const char* change;
        void (*apply)(AttackEvent&, ZoneGuard&);
        std::size_t line;
        const char* text;
    } steps[] = {
        {"first", [](AttackEvent&, ZoneGuard&) {}, 3, "Hacker IP: 10.0.0.7 ()"},
        {"hacker", [](AttackEvent& e, ZoneGuard&) { e.destinationAddress = Addr(10, 0, 0, 8); },
         3, "Hacker IP: 10.0.0.8 ()"},
        {"station's port", [](AttackEvent& e, ZoneGuard&) { e.sourcePort = 140; }, 4,
         "Ports: 1031->140"},
        {"hacker's port", [](AttackEvent& e, ZoneGuard&) { e.destinationPort = 1032; }, 4,
         "Ports: 1032->140"},
        {"name", [](AttackEvent& e, ZoneGuard&) { e.hackerName = "scanner.example.net"; }, 3,
         "Hacker IP: 10.0.0.8 (scanner.example.net)"},
        {"second", [](AttackEvent& e, ZoneGuard&) { e.frameTimeMicros += 1; }, 2,
         "Time: Mon Jul 05 11:03:36 1999 [GMT +00:00]"},
        {"zone", [](AttackEvent&, ZoneGuard& zone) { zone.Set("MSK-3"); }, 2,
         "Time: Mon Jul 05 14:03:36 1999 [GMT +03:00]"},
        {"type", [](AttackEvent& e, ZoneGuard&) { e.type = AttackNetBus1x; }, 4,
         "Ports: 140->1032"},
        {"direction", [](AttackEvent& e, ZoneGuard&) { e.direction = Foreign; }, 3,
         "Hacker IP: 0.0.0.0 (Error finding IP)"},
        {"scan detail", [](AttackEvent& e, ZoneGuard&) { e.scanDetail = "20 ports in 2 s"; }, 4,
         "Ports: 20 ports in 2 s"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply(event, zone);
        const AttackLines lines = AttackWindowLines(event);
        EXPECT_EQ(lines[step.line], step.text);
        EXPECT_EQ(AttackFileRecord(event), lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3] +
                                               "\r\n" + lines[4] + "\r\n" + kFileSeparator +
                                               "\r\n");
    }
    // The direction is Foreign by now and the text still says intrusion: the NetBus wording does
    // not depend on direction, unlike that of Back Orifice.
    EXPECT_EQ(RenderAttack(event)[1], "Type of attack: Attention! NetBus 1.x intrusion");
}

// The report names the time its frame arrived, not the moment it is made:
// a replayed capture keeps its own times, and a frame without one takes the
// engine's clock.
TEST_F(AttackReportTest, TimeIsTheFramesArrival) {
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
    testing::FrameSpec syn;
    // 0x02 is the TCP SYN flag; 0x14 below is RST together with ACK, the usual answer of a closed
    // port.
    syn.Flags(0x02);
    testing::FrameSpec reset = syn;
    reset.Flags(0x14).Outgoing();
    // The 123456 microseconds do not show in the text, which ends at whole seconds.
    const std::int64_t arrival = 1797604949LL * 1000000 + 123456;  // Fri Dec 18 14:42:29 2026
    // The order matters: first the request, then the station's reset that refuses it. The pair
    // gives one report, hence the five lines expected below.
    for (const testing::FrameSpec& spec : {syn, reset}) {
        std::vector<std::uint8_t> frame = testing::BuildFrame(spec);
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target, arrival);
    }
    ASSERT_EQ(target.lines.size(), 5u);
    EXPECT_EQ(target.lines[2], "Time: Fri Dec 18 14:42:29 2026 [GMT +00:00]");
    EXPECT_NE(services.LogFileText().find("Time: Fri Dec 18 14:42:29 2026"), std::string::npos);

    TransportRecord record = StationReset();
    // Zero stands for a frame without a time.
    record.frameTimeMicros = 0;
    ShowAttack(AttackPortScan, record, ProtoTcp, false, target);
    // The second report's lines begin at index 5, so 5 + 2 is its time line. The date is the one
    // the test services' clock gives.
    EXPECT_EQ(target.lines[7], "Time: Mon Jul 05 11:03:35 1999 [GMT +00:00]");
}

TEST_F(AttackReportTest, TrayTipNamesTheHostOnly) {
    // Tray tips are made only while the window is hidden; PortScanEntryAndRecord checks that a
    // visible one gets none.
    target.windowHidden = true;
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    services.resolver.names[Addr(10, 0, 0, 7)] = "scanner.example.net";
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    // With no name found, the tip ends after "from " and does not fall back to the address.
    EXPECT_EQ(target.trayTips,
              (std::vector<std::string>{"Attack from ", "Attack from scanner.example.net"}));
}

TEST_F(AttackReportTest, HostNamesCannotStartLinesOfTheirOwn) {
    // Replacement goes byte by byte: CR LF becomes two question marks, and so does the accented
    // letter, which is two bytes in UTF-8. Names are cut at 255 characters. The explicit length 11
    // (3+1+3+1+3) keeps the NUL and what follows it in the string; without it the literal would
    // end at the NUL.
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"evil\r\nType of attack: none", "evil??Type of attack: none"},
        {std::string("tab\tnul\0end", 11), "tab?nul?end"},
        {"caf\xC3\xA9.example", "caf??.example"},
        {"del\x7F", "del?"},
        {std::string(300, 'a'), std::string(255, 'a')},
    };
    target.windowHidden = true;
    for (const Case& c : cases) {
        services.resolver.names[Addr(10, 0, 0, 7)] = c.name;
        target.lines.clear();
        target.trayTips.clear();
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        EXPECT_EQ(target.lines[3], "Hacker IP: 10.0.0.7 (" + c.shown + ")");
        EXPECT_EQ(target.trayTips.at(0), "Attack from " + c.shown);
    }
    // The file holds exactly five lines per record, whatever the names were.
    std::string file = services.LogFileText();
    // The log is not cleared between the rounds, so it holds five records of five lines and the
    // count must be 25. A line break let through from a name would raise it.
    std::size_t lineEnds = 0;
    for (std::size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1)) {
        ++lineEnds;
    }
    EXPECT_EQ(lineEnds, 5 * std::size(cases));
}

// The protocol is checked before anything else is done: one error line without a rule, the result
// -1, and no lookup, tip, dialog or record. The infected flag is passed as true to show that even
// the alert is held back.
TEST_F(AttackReportTest, UnknownProtocolReportsNothing) {
    target.windowHidden = true;
    for (ProtocolCode protocol : {ProtoIcmp, ProtoOther, static_cast<ProtocolCode>(9)}) {
        target.lines.clear();
        EXPECT_EQ(ShowAttack(AttackPortScan, StationReset(), protocol, true, target), -1);
        EXPECT_EQ(target.lines, std::vector<std::string>{"Unknown protocol in ShowAttack(...)"});
    }
    EXPECT_TRUE(services.resolver.lookups.empty());
    EXPECT_TRUE(target.trayTips.empty());
    EXPECT_EQ(target.alerts + target.warnings, 0);
    EXPECT_EQ(services.LogFileText(), "");
}

TEST_F(AttackReportTest, LogFileThatCannotBeOpened) {
    // Opening a file for writing can create the file but not a missing folder, so this path fails
    // even for a privileged user.
    SetEngineLogFilePath(services.directory + "/missing-folder/vellox.log");
    ShowAttack(AttackNetBus1x, StationReset(), ProtoTcp, true, target);
    ASSERT_EQ(target.lines.size(), 6u);
    EXPECT_EQ(target.lines[4], "Ports: 139->1031");
    // The failure is told after the entry's five lines and does not stop the report; the alert
    // still follows.
    EXPECT_EQ(target.lines[5], "Unable to open vellox.log");
    EXPECT_EQ(target.alerts, 1);
}

// A disk that fills up in the middle of a record: the part that was written
// goes again, so the file holds whole records only and the next record starts
// on its own line. A file size limit in a child process stands in for the
// full disk. A record torn by an earlier crash is cut off before the next.
TEST_F(AttackReportTest, RecordsStayWholeWhenTheDiskFillsUp) {
    ASSERT_EQ(ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target), 0);
    const std::string record = services.LogFileText();
    // The child may write only 60 more bytes. A record of more than 100 makes sure that the limit
    // falls inside the record and not behind it.
    ASSERT_GT(record.size(), 100u);

    // The limit is set in a child because it covers the whole process, and an unprivileged process
    // cannot raise a lowered hard limit again.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error
        // that the report code can deal with.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {record.size() + 60, record.size() + 60};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        // _exit skips exit handlers and static destructors, which would otherwise run a second
        // time in the child's copy of the test program. Failed expectations in the child would not
        // reach the parent, so only the status is passed on, with 3 for a limit that could not be
        // set.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The 60 bytes that fitted are gone again and the file is exactly the first record.
    EXPECT_EQ(services.LogFileText(), record);

    ASSERT_EQ(ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target), 0);
    EXPECT_EQ(services.LogFileText(), record + record);

    {
        // The block closes the stream, so the torn text is in the file before the next report
        // opens it.
        std::ofstream torn(services.logFilePath, std::ios::binary | std::ios::app);
        torn << "Type of attack: TCP po";
    }
    ASSERT_EQ(ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target), 0);
    // The fragment has no line end; had it stayed, the third record would continue on its line.
    EXPECT_EQ(services.LogFileText(), record + record + record);
}

TEST_F(AttackReportTest, WarningCanBeSwitchedOffForGood) {
    // The default of -1 tells "nothing stored" apart from a stored 0.
    auto warningNotShow = [&] {
        return services.settings.GetProfileInt(profile::kSettings, profile::kWarningNotShow, -1);
    };
    // Dismissed: nothing stored. OK without the tick: 0 stored.
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    EXPECT_EQ(target.warnings, 1);
    EXPECT_EQ(warningNotShow(), -1);
    target.warningAnswer = {true, false};
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    EXPECT_EQ(target.warnings, 2);
    EXPECT_EQ(warningNotShow(), 0);

    target.warningAnswer = {true, true};
    // The warning still appears for this report, because the tick is only stored once the dialog
    // has been answered. It is the third and last one counted.
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    EXPECT_EQ(warningNotShow(), 1);
    ShowAttack(AttackNetBus2Pro, StationReset(), ProtoTcp, false, target);
    ShowAttack(AttackBackOrifice, StationReset(), ProtoUdp, false, target);
    EXPECT_EQ(target.warnings, 3);
    // The entry and record are still made; only the dialog is left out.
    EXPECT_EQ(target.lines.size(), 25u);

    // The infected alert comes whatever the setting holds.
    ShowAttack(AttackNetBus1x, StationReset(), ProtoTcp, true, target);
    EXPECT_EQ(target.alerts, 1);

    // Any value other than 0 switches the warning off.
    services.settings.WriteProfileInt(profile::kSettings, profile::kWarningNotShow, 7);
    ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
    EXPECT_EQ(target.warnings, 3);
}

// "Warn only for scans": a single refused request is reported without the
// warning, which waits for the scan record; other attacks still warn.
TEST_F(AttackReportTest, WarningCanWaitForTheScanRecord) {
    // ShowAttack takes a transport record and has no place for a scan detail, so the scan record
    // is built as an event and shown through ShowAttackEvent.
    AttackEvent scanRecord = MakeAttackEvent(AttackSynScan, StationReset(), ProtoTcp, false);
    scanRecord.scanDetail = "5 ports 1-5 (1, 2, 3, 4, 5) on 10.0.0.1; SYN; going on";
    // A missing setting acts like 0, and any value other than 0 like 1, as 9 shows. The -1 case
    // has to come first, since nothing in the loop removes a value once it is stored.
    struct Case {
        int setting;  // -1: nothing stored
        int refusalWarnings;
    } cases[] = {{-1, 1}, {0, 1}, {1, 0}, {9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        if (c.setting >= 0) {
            services.settings.WriteProfileInt(profile::kSettings, profile::kWarnOnlyForScans,
                                              c.setting);
        }
        target.warnings = 0;
        target.lines.clear();
        ShowAttack(AttackPortScan, StationReset(), ProtoTcp, false, target);
        EXPECT_EQ(target.warnings, c.refusalWarnings);
        EXPECT_EQ(target.lines.size(), 5u);  // the report itself is always made
        ShowAttackEvent(scanRecord, target);
        ShowAttack(AttackBackOrifice, StationReset(), ProtoUdp, false, target);
        // Two more than after the refusal: the scan record and Back Orifice both warn, whatever
        // the setting is.
        EXPECT_EQ(target.warnings, c.refusalWarnings + 2);
        // The refusal fills indexes 0 to 4, so the scan record's type is at 5 + 1 and its ports
        // line at 5 + 4.
        EXPECT_EQ(target.lines.at(6), "Type of attack: TCP SYN scanning");
        EXPECT_EQ(target.lines.at(9), "Ports: " + scanRecord.scanDetail);
    }
}

TEST_F(AttackReportTest, DisconnectHangsUpAndContinueDoesNot) {
    services.dialUp.active = {{"a", "gsm"}, {"b", "pppoe"}};
    ShowAttack(AttackNetBus1x, StationReset(), ProtoTcp, true, target);
    // "Continue" does not even ask which connections are active.
    EXPECT_EQ(services.dialUp.enumerations, 0);

    target.alertChoosesDisconnect = true;
    services.dialUp.hangUpFails = {"a"};  // a failing hang-up changes nothing for the report
    EXPECT_EQ(ShowAttack(AttackNetBus1x, StationReset(), ProtoTcp, true, target), 0);
    EXPECT_EQ(services.dialUp.enumerations, 1);
    // The fake also lists attempts that fail. "b" is missing because hanging up stops at the first
    // failure.
    EXPECT_EQ(services.dialUp.hungUp, std::vector<std::string>{"a"});
    // One alert from each of the two reports. An infected report shows the alert in place of the
    // warning, so no warnings are counted.
    EXPECT_EQ(target.alerts, 2);
    EXPECT_EQ(target.warnings, 0);
}

TEST_F(AttackReportTest, HangUpAll) {
    // The result is 1 when nothing went wrong, which includes having nothing to hang up. With c1
    // failing, two attempts are listed, c0 and c1, and c2 is not tried. Twenty connections fit the
    // table; with 21 the call gives 0 and hangs up none, not the first twenty.
    struct Case {
        const char* name;
        int connections;
        bool enumerationFails;
        std::set<std::string> failing;
        int result;
        std::size_t hungUp;
    } cases[] = {
        {"none active", 0, false, {}, 1, 0},
        {"three", 3, false, {}, 1, 3},
        {"enumeration fails", 3, true, {}, 0, 0},
        {"second hang-up fails", 3, false, {"c1"}, 0, 2},
        {"twenty", 20, false, {}, 1, 20},
        {"more than the table holds", 21, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeDialUp& dialUp = services.dialUp;
        // Assigning a fresh fake clears the attempts and failures of the case before.
        dialUp = {};
        for (int i = 0; i < c.connections; ++i)
            dialUp.active.push_back({"c" + std::to_string(i), "gsm"});
        dialUp.enumerationFails = c.enumerationFails;
        dialUp.hangUpFails = c.failing;
        EXPECT_EQ(HangUpAll(), c.result);
        EXPECT_EQ(dialUp.hungUp.size(), c.hungUp);
        for (std::size_t i = 0; i < dialUp.hungUp.size(); ++i) {
            EXPECT_EQ(dialUp.hungUp[i], "c" + std::to_string(i));
        }
    }
}

// What "Disconnect" tells: each connection it hung up by name and kind, or
// that the network stays connected and why.
TEST_F(AttackReportTest, HangUpMessageSaysWhatWasDone) {
    const std::string stays = "the network stays connected.";
    // An empty name is replaced by the connection's id, as with "u2". In the last case u2 fails
    // after u1 went down, and u3 is counted as "1 more not tried". Turning networking off is
    // offered in every case but the one without nmcli, as the offer depends on that program.
    struct Case {
        const char* name;
        bool clientPresent;
        bool enumerationFails;
        std::vector<DialUpConnection> active;
        std::set<std::string> failing;
        std::string message;
        bool offersOff;
    } cases[] = {
        {"no client", false, true, {}, {},
         "Nothing was disconnected: dial-up connections are hung up through NetworkManager, and "
         "its program nmcli is not installed; " + stays +
             "\nUnplug the network cable or switch the connection off in the desktop's network "
             "settings.",
         false},
        {"client fails", true, true, {}, {},
         "Nothing was disconnected: NetworkManager (nmcli) could not list the active "
         "connections; " + stays,
         true},
        {"none active", true, false, {}, {}, "No dial-up connection was active; " + stays, true},
        {"two hung up", true, false, {{"u1", "gsm", "Mobile"}, {"u2", "pppoe", ""}}, {},
         "Hung up: \"Mobile\" (gsm), \"u2\" (pppoe).\nOther network connections (Ethernet, "
         "wireless) stay connected.",
         true},
        {"second fails", true, false,
         {{"u1", "gsm", "Mobile"}, {"u2", "pppoe", "DSL"}, {"u3", "adsl", "A"}}, {"u2"},
         "Hung up: \"Mobile\" (gsm).\nCould not hang up \"DSL\" (pppoe) (1 more not tried); it "
         "stays connected.\nOther network connections (Ethernet, wireless) stay connected.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeDialUp& dialUp = services.dialUp;
        dialUp = {};
        dialUp.clientPresent = c.clientPresent;
        dialUp.enumerationFails = c.enumerationFails;
        dialUp.active = c.active;
        dialUp.hangUpFails = c.failing;
        const HangUpOutcome outcome = HangUpConnections();
        EXPECT_EQ(HangUpMessage(outcome), c.message);
        EXPECT_EQ(OffersNetworkingOff(outcome), c.offersOff);
    }
    services.dialUp.networkingOffWorks = false;
    EXPECT_EQ(TurnNetworkingOff(),
              "Networking could not be turned off: \"nmcli networking off\" failed (it may need "
              "an administrator's rights); " + stays);
    services.dialUp.networkingOffWorks = true;
    // rfind with position 0 can match only at the very start, so this is a test for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(TurnNetworkingOff().rfind("Networking is off: NetworkManager has disconnected", 0),
              0u);
    // Counts both calls, the failed one too. The loop's last reset of the fake set the counter
    // back to zero.
    EXPECT_EQ(services.dialUp.networkingOffs, 2);
}

TEST(FormatAttackTimeTest, StandardOffsetOfTheZoneInForce) {
    const std::time_t july = 931172615;     // 1999-07-05 11:03:35 UTC
    const std::time_t january = 916700000;  // 1999-01-18 22:53:20 UTC
    // POSIX zone strings count westwards, so MSK-3 is three hours ahead of UTC and prints as
    // +03:00. In July New York's clock is at UTC-4 and 11:03:35 becomes 07:03:35, while the
    // bracket keeps the standard -05:00. The half-hour zones check the minutes of the offset on
    // both sides of zero.
    struct Case {
        const char* zone;
        std::time_t moment;
        const char* text;
    } cases[] = {
        {"UTC0", july, "Mon Jul 05 11:03:35 1999 [GMT +00:00]"},
        {"MSK-3", july, "Mon Jul 05 14:03:35 1999 [GMT +03:00]"},
        {"MSK-3", january, "Tue Jan 19 01:53:20 1999 [GMT +03:00]"},
        {"EST5EDT,M4.1.0,M10.5.0", january, "Mon Jan 18 17:53:20 1999 [GMT -05:00]"},
        // Daylight saving in force: local time moves, the offset stays standard.
        {"EST5EDT,M4.1.0,M10.5.0", july, "Mon Jul 05 07:03:35 1999 [GMT -05:00]"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", july, "Mon Jul 05 13:03:35 1999 [GMT +01:00]"},
        {"IST-5:30", january, "Tue Jan 19 04:23:20 1999 [GMT +05:30]"},
        {"NST3:30NDT,M4.1.0/0:01,M10.5.0/0:01", july, "Mon Jul 05 08:33:35 1999 [GMT -03:30]"},
    };
    ZoneGuard zone("UTC0");
    for (const Case& c : cases) {
        zone.Set(c.zone);  // read again for every report, without a tzset of ours
        EXPECT_EQ(FormatAttackTime(c.moment), c.text) << c.zone;
    }
}

TEST(ConsoleReportTargetTest, PrintsCountsAndNeverWaits) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ConsoleReportTarget console(out);
    console.AddLine("first");
    console.AddLine("Ports: 1031->139");
    EXPECT_EQ(console.LineCount(), 2);
    EXPECT_FALSE(console.RunInfectedAlert());  // "Continue"
    // Not accepted is the same answer as a dismissed warning, for which no setting is stored.
    EXPECT_FALSE(console.RunWarning().accepted);
    EXPECT_FALSE(console.IsWindowHidden());

    // A stream open for both needs a repositioning between writing and reading; rewind does that
    // and also writes out what is buffered.
    std::rewind(out);
    char text[64] = {};
    std::size_t got = std::fread(text, 1, sizeof text - 1, out);
    EXPECT_EQ(std::string(text, got), "first\nPorts: 1031->139\n");
    std::fclose(out);

    // Without a stream nothing is printed, but the lines are still counted.
    ConsoleReportTarget quiet(nullptr);
    quiet.AddLine("not printed");
    EXPECT_EQ(quiet.LineCount(), 1);
}

// A played file's lines wait for the owner's Flush, but never more than
// 64 KiB of them: those leave by themselves, whole and in order.
TEST(ConsoleReportTargetTest, PlayedFilesLinesLeaveInBatchesOfTheirOwn) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Reads through the same stream the console writes to. The loop has to run to the end of the
    // file: that leaves the position behind the last byte, and C allows a write straight after a
    // read only when the read met the end.
    auto written = [out] {
        std::string text;
        std::rewind(out);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
            text.append(buffer, got);
        }
        return text;
    };
    ConsoleReportTarget console(out, ConsoleReportTarget::Flushing::ByOwner);
    std::string expected;
    const std::size_t lineBytes = 100;  // with its line end
    // 65536 / 100 is 655, so 655 lines hold 65500 bytes and stay below the limit; the 656th brings
    // 65600 and sends the batch off.
    const std::size_t perBatch = (64 << 10) / lineBytes + 1;
    for (std::size_t i = 0; i < perBatch + 10; ++i) {
        // True just before the 656th line is added. The rewind in written() empties the stream's
        // own buffer, so an empty result means the console itself holds the lines.
        if (i + 1 == perBatch) EXPECT_EQ(written(), "") << "before 64 KiB waited";
        std::string line = std::to_string(i);
        // The number in front makes every line different, so a lost or swapped line shows up in
        // the comparison.
        line.resize(lineBytes - 1, 'x');
        console.AddLines(&line, 1);
        expected += line + "\n";
    }
    // The batch that left is 65600 bytes and ends at a line end; the last ten lines, 1000 bytes,
    // still wait for Flush.
    EXPECT_EQ(written(), expected.substr(0, perBatch * lineBytes));
    console.Flush();
    EXPECT_EQ(written(), expected);
    std::fclose(out);
}

}  // namespace
}  // namespace vellox
