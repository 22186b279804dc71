// vellox-monitor as a program: its command line and the shipped sample
// capture. The live suites are live_monitor*_e2e_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

// --- the command line (no root needed)

// An empty capture file of `dataLink`.
void WriteEmptyCapture(const fs::path& path, int dataLink) {
    // pcap_open_dead gives a handle with no device or file behind it, just the link type and
    // snapshot length that pcap_dump_open needs. Opening the dump and closing it at once writes
    // the file header and no packet, so the result is a valid capture of zero frames.
    pcap_t* dead = pcap_open_dead(dataLink, 65535);
    pcap_dump_close(pcap_dump_open(dead, path.c_str()));
    pcap_close(dead);
}

// Each case must be refused in the same way: exit code 2, one line on stderr holding the named
// part, and nothing on stdout, not even the start-up banner.
TEST(MonitorCommandLine, BadInputEndsWithCodeTwoAndOneLine) {
    WorkFolder work;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so it is complete before a monitor opens it.
    std::ofstream(work.path() / "notes.txt") << "hello\n";
    // The radio capture is later read with no station at all and must still be refused for its
    // link type, so that check has to come ahead of the one for a missing station. Raw IP frames
    // carry no hardware address, which is why the raw case fails although it does give a MAC.
    WriteEmptyCapture(work.path() / "radio.pcap", DLT_IEEE802_11_RADIO);
    WriteEmptyCapture(work.path() / "raw.pcap", DLT_RAW);
    const std::string station = "02:00:00:00:00:01";
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    // An empty argument list and a list with both --interface and --read expect the same "either"
    // message. The folder itself is passed as a capture too: it can be found, so the answer must
    // be about its content and not about a missing file.
    const std::vector<Case> cases = {
        {{"--read", (work.path() / "missing.pcap").string(), "--station", station},
         "No such file or directory"},
        {{"--read", (work.path() / "notes.txt").string(), "--station", station},
         "not a capture file"},
        {{"--read", work.path().string(), "--station", station}, "not a capture file"},
        {{"--read", (work.path() / "radio.pcap").string()},
         "frames of link type IEEE802_11_RADIO cannot be decoded"},
        {{"--read", (work.path() / "raw.pcap").string(), "--station", station},
         "name its addresses with --station-ip ADDRESS"},
        {{"--read", kSample, "--station-ip", "10.200.77"}, "bad IP address \"10.200.77\""},
        {{"--interface", "lo", "--station-ip", "::1"}, "--station-ip goes with --read only"},
        {{"--read", kSample, "--station", "02:00:00:00:00"}, "bad MAC address"},
        {{"--read", kSample, "--station", "02:00-00:00:00:01"}, "bad MAC address"},
        {{"--read", kSample}, "an Ethernet capture needs --station MAC or --station-ip ADDRESS"},
        {{"--read", kSample, "--station", station, "--verbose"}, "unknown option \"--verbose\""},
        {{"--interface", "lo", "--read", kSample, "--station", station}, "either"},
        {{}, "either"},
        {{"--read"}, "--read needs a value"},
        {{"--read", kSample, "--station", station, "--window-socket", "w"},
         "--window-socket goes with one --interface"},
        {{"--interface", "a", "--interface", "b", "--window-socket", "w"},
         "--window-socket goes with one --interface"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kMonitor};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome outcome = RunProgram(argv, work.path());
        EXPECT_EQ(outcome.exitCode, 2) << c.errorPart;
        EXPECT_NE(outcome.err.find(c.errorPart), std::string::npos) << outcome.err;
        // Exactly one newline means that the message is ended properly and that no usage text or
        // second complaint follows it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
    Outcome help = RunProgram({kMonitor, "--help"}, work.path());
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the usage
    // line must open the output, and what follows it is left free.
    EXPECT_EQ(help.out.rfind(
                  "usage: vellox-monitor --read FILE [--station MAC] [--station-ip ADDRESS]...", 0),
              0u);
}

// Code 1 stands for a start that failed although the command line was good, as against code 2 for
// bad input. The text of the box is looked for on stderr and the reason on stdout.
TEST(MonitorCommandLine, LiveStartUpFailurePrintsItsBoxAndEndsWithCodeOne) {
    VELLOX_NEED_LOOPBACK_772();
    WorkFolder work;
    Outcome outcome = RunProgram({kMonitor, "--interface", "lo"}, work.path());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Error: Error binding adapter # 50."), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.out.find("lo is not an Ethernet adapter"), std::string::npos);
}

// Runs the monitor on the sample with a profile of its own (`settings`, the
// lines of the "Settings" section), in UTC.
Outcome RunSample(const WorkFolder& work, const std::string& settings) {
    // The profile has to be in place before the monitor is spawned. XDG_CONFIG_HOME points at this
    // folder, so the settings of the user running the tests can't change the result.
    const fs::path profile = work.path() / "config" / "Brisovan Corp." / "Vellox";
    fs::create_directories(profile);
    std::ofstream(profile / "Settings") << settings;
    // UTC is fixed because the callers compare the printed times with literal strings, which would
    // differ in another zone.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (work.path() / "config").string(),
                                          "TZ=UTC"};
    Outcome outcome;
    outcome.exitCode = Reap(
        Spawn({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path(), env), 60);
    // The output is collected in files in the working folder and read after Reap, when the program
    // has ended and nothing more is added to them.
    outcome.out = ReadFile(work.path() / "stdout");
    outcome.err = ReadFile(work.path() / "stderr");
    return outcome;
}

// Gives the matching lines whole, prefix included, in the order of the text and without their
// newline; no match gives an empty vector.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
}

TEST(MonitorSample, ShippedCaptureGivesTheAttacksItHolds) {
    WorkFolder work;
    Outcome outcome = RunSample(work, "ReportLimit=0\n");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::istringstream lines(outcome.out);
    // Nine fixed slots: if the output is shorter, the remaining strings stay empty and the
    // comparison fails with a readable difference.
    std::vector<std::string> first(9);
    for (std::string& line : first) std::getline(lines, line);
    EXPECT_EQ(first,
              (std::vector<std::string>{
                  "Vellox v.1.8 build 0702", "Back Orifice and NetBus protection.", "",
                  "Adapter name: attacks.pcap", "Current network address: 02-00-0a-c8-4d-02", "",
                  "Starting network monitoring", "Allocated 23220 bytes for buffer", ""}));

    // What the capture holds, read from it with tcpdump, first over IPv4 and
    // then the same over IPv6: nmap's SYN scan of ports 1000-1040 from one
    // source port (so only the first refusal, of 1025, is new), its connect
    // scan of 2000-2040, three "NetBus 1.70" banners to -sV's probes and four
    // Back Orifice pings, in this order.
    const char* const kScan = "TCP port scanning";
    const char* const kNetBus = "Attention! NetBus 1.x intrusion";
    const char* const kBo = "Back Orifice scanning";
    const char* const kV4 = "10.200.77.1";
    const char* const kV6 = "fd00:200:77::1";
    // `first` is compared with the report's source port and `second` with its destination port.
    // The scan and Back Orifice rows have the changing port first and the probed one second; the
    // NetBus rows are the other way round, with 12345 as the source.
    const struct {
        const char* type;
        const char* hacker;
        int first;
        int second;
    } expected[] = {
        {kScan, kV4, 61235, 1025},    {kScan, kV4, 48664, 2016},    {kScan, kV4, 60960, 2022},
        {kScan, kV4, 57654, 2037},    {kScan, kV4, 38174, 2017},    {kScan, kV4, 58562, 2020},
        {kScan, kV4, 57442, 2001},    {kScan, kV4, 51218, 2009},    {kScan, kV4, 46436, 2021},
        {kScan, kV4, 40752, 2003},    {kScan, kV4, 42056, 2025},    {kScan, kV4, 42728, 2010},
        {kScan, kV4, 51186, 2011},    {kScan, kV4, 35716, 2039},    {kScan, kV4, 43428, 2008},
        {kScan, kV4, 49368, 2018},    {kScan, kV4, 39734, 2000},    {kScan, kV4, 39170, 2015},
        {kScan, kV4, 57188, 2024},    {kScan, kV4, 40914, 2007},    {kScan, kV4, 44610, 2013},
        {kScan, kV4, 50492, 2012},    {kScan, kV4, 34580, 2027},    {kScan, kV4, 45840, 2033},
        {kScan, kV4, 42378, 2035},    {kScan, kV4, 38652, 2002},    {kScan, kV4, 33500, 2023},
        {kScan, kV4, 33338, 2029},    {kScan, kV4, 50486, 2005},    {kScan, kV4, 33204, 2006},
        {kScan, kV4, 42126, 2036},    {kScan, kV4, 46354, 2019},    {kScan, kV4, 48942, 2032},
        {kScan, kV4, 41562, 2026},    {kScan, kV4, 39120, 2038},    {kScan, kV4, 37202, 2028},
        {kScan, kV4, 38640, 2034},    {kScan, kV4, 49660, 2030},    {kScan, kV4, 39282, 2040},
        {kScan, kV4, 40926, 2004},    {kScan, kV4, 35718, 2031},    {kScan, kV4, 57326, 2014},
        {kNetBus, kV4, 12345, 50808}, {kNetBus, kV4, 12345, 50812}, {kNetBus, kV4, 12345, 50816},
        {kBo, kV4, 51426, 31337},     {kBo, kV4, 51428, 31337},     {kBo, kV4, 40439, 31337},
        {kBo, kV4, 59045, 31337},     {kScan, kV6, 62177, 1025},    {kScan, kV6, 39326, 2003},
        {kScan, kV6, 52774, 2002},    {kScan, kV6, 38482, 2020},    {kScan, kV6, 34778, 2035},
        {kScan, kV6, 36104, 2015},    {kScan, kV6, 41778, 2008},    {kScan, kV6, 47022, 2039},
        {kScan, kV6, 40446, 2021},    {kScan, kV6, 54014, 2005},    {kScan, kV6, 43974, 2006},
        {kScan, kV6, 44396, 2001},    {kScan, kV6, 34482, 2013},    {kScan, kV6, 44042, 2032},
        {kScan, kV6, 60952, 2034},    {kScan, kV6, 59904, 2019},    {kScan, kV6, 44182, 2029},
        {kScan, kV6, 46860, 2023},    {kScan, kV6, 42654, 2012},    {kScan, kV6, 54650, 2011},
        {kScan, kV6, 40632, 2027},    {kScan, kV6, 39108, 2036},    {kScan, kV6, 39398, 2007},
        {kScan, kV6, 60068, 2000},    {kScan, kV6, 45658, 2016},    {kScan, kV6, 50578, 2004},
        {kScan, kV6, 38138, 2024},    {kScan, kV6, 53236, 2030},    {kScan, kV6, 58862, 2037},
        {kScan, kV6, 57626, 2017},    {kScan, kV6, 35392, 2038},    {kScan, kV6, 32790, 2009},
        {kScan, kV6, 59928, 2018},    {kScan, kV6, 33868, 2028},    {kScan, kV6, 40264, 2025},
        {kScan, kV6, 52016, 2010},    {kScan, kV6, 60426, 2014},    {kScan, kV6, 45890, 2031},
        {kScan, kV6, 36654, 2040},    {kScan, kV6, 48222, 2026},    {kScan, kV6, 43772, 2022},
        {kScan, kV6, 41880, 2033},    {kNetBus, kV6, 12345, 49910}, {kNetBus, kV6, 12345, 49918},
        {kNetBus, kV6, 12345, 49926}, {kBo, kV6, 33095, 31337},     {kBo, kV6, 33097, 31337},
        {kBo, kV6, 56711, 31337},     {kBo, kV6, 49814, 31337},
    };
    const std::vector<Report> reports = Reports(outcome.out);
    // The sizes must agree before the loop, which indexes both lists with the same i; a fatal
    // check stops the test before it could read past the end of `expected`.
    ASSERT_EQ(reports.size(), std::size(expected));
    int scans = 0, netbus = 0, backOrifice = 0, overIpv6 = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& r = reports[i];
        SCOPED_TRACE("report " + std::to_string(i + 1));
        EXPECT_EQ(r.type, expected[i].type);
        EXPECT_EQ(r.hacker, expected[i].hacker);
        EXPECT_EQ(r.host, "");  // no look-ups without --resolve
        EXPECT_EQ(r.sourcePort, expected[i].first);
        EXPECT_EQ(r.destinationPort, expected[i].second);
        // Each comparison adds 0 or 1, so the four totals are counted from the reports themselves
        // and not from the table.
        scans += r.type == kScan;
        netbus += r.type == kNetBus;
        backOrifice += r.type == kBo;
        overIpv6 += r.hacker == kV6;
    }
    // Per IP version the SYN scan gives 1 report and the connect scan one for each of its 41
    // ports, 2000 to 2040: 1 + 41 = 42.
    EXPECT_EQ(scans, 2 * 42);
    EXPECT_EQ(netbus, 2 * 3);
    EXPECT_EQ(backOrifice, 2 * 4);
    // Half of the 98 reports: 42 scans, 3 banners and 4 pings over IPv6.
    EXPECT_EQ(overIpv6, 49);
    // The same records are in the log file of the current folder.
    const std::string log = ReadFile(work.path() / "vellox.log");
    // A record takes five lines in the log and the log has no heading of its own, so its newlines
    // are five times the records. Passing true counts the scan records as well, which the table
    // above does not list.
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')),
              5 * Reports(outcome.out, true).size());
    // Each report has the time its frame was captured (the capture runs from
    // 18 Dec 2026 19:52:19 to 19:52:43 UTC, as tcpdump -tttt shows), not the
    // time of the replay.
    for (const std::string& time : LinesStartingWith(outcome.out, "Time: ")) {
        // Comparing as text works because the whole capture lies in one minute, so the lines
        // differ first in the seconds. The lower bound leaves out the zone: a line of second 19 is
        // then longer than the bound and sorts after it. The upper bound has the zone, so that a
        // line of second 43 is equal to it and still passes.
        EXPECT_TRUE(time >= "Time: Fri Dec 18 19:52:19 2026" &&
                    time <= "Time: Fri Dec 18 19:52:43 2026 [GMT +00:00]")
            << time;
    }
}

// With the default limit (10 reports of a type a second) the scan's busiest
// capture second shows 10 reports, the next second leads with the one
// source held back, and a summary counts the rest; file and output agree.
TEST(MonitorSample, ReportLimitHoldsBackAndCountsInCaptureSeconds) {
    WorkFolder work;
    // An empty Settings section leaves ReportLimit unset, so the default applies.
    Outcome outcome = RunSample(work, "");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The key is the whole "Time: " line, which is exact to the second, so reports of the same
    // capture second share one counter.
    std::map<std::string, int> scansPerSecond;
    std::istringstream lines(outcome.out);
    std::string line, type;
    while (std::getline(lines, line)) {
        // In a record the type line comes before the time line, so the type is remembered until
        // the time is read. 16 is the length of "Type of attack: ".
        if (line.rfind("Type of attack: ", 0) == 0) type = line.substr(16);
        if (line.rfind("Time: ", 0) == 0 && type == "TCP port scanning") {
            ++scansPerSecond[line];
        }
        // Forgetting the type here keeps a time line that belongs to a held-back summary from
        // being counted as one more report of the type seen last.
        if (line.rfind("Reports held back: ", 0) == 0) type.clear();
    }
    for (const auto& [second, count] : scansPerSecond) EXPECT_LE(count, 10) << second;
    const std::vector<std::string> held = LinesStartingWith(outcome.out, "Reports held back: ");
    // This must be fatal, since front() on an empty vector is undefined.
    ASSERT_FALSE(held.empty()) << outcome.out;
    EXPECT_NE(held.front().find(" of TCP port scanning from 1 source"), std::string::npos)
        << held.front();
    const std::string log = ReadFile(work.path() / "vellox.log");
    EXPECT_EQ(LinesStartingWith(log, "Reports held back: ").size(), held.size());
    EXPECT_EQ(LinesStartingWith(log, "Type of attack: ").size(),
              Reports(outcome.out, true).size());
}

// The sample's frames in other framings, written as libpcap writes them:
// behind one 802.1Q tag, behind an 802.1ad and an 802.1Q tag, under a Linux
// cooked header (both versions, the packet type from the hardware
// addresses), and as raw IP with the station's addresses given. Each gives
// exactly the reports of the Ethernet original.
TEST(MonitorSample, TaggedCookedAndRawFramingsGiveTheSameReports) {
    WorkFolder work;
    const Outcome original =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    ASSERT_EQ(original.exitCode, 0);
    const std::vector<Report> expected = Reports(original.out);
    // The count is pinned so that the comparisons below can't succeed with an original that was
    // itself empty or cut short.
    ASSERT_EQ(expected.size(), 98u);

    // The frames are copied because libpcap's data pointer is valid only until the next read from
    // the handle. Each keeps its own header, so the rewritten files have the original timestamps.
    std::vector<std::pair<pcap_pkthdr, std::vector<std::uint8_t>>> frames;
    {
        char errors[PCAP_ERRBUF_SIZE];
        pcap_t* handle = pcap_open_offline(kSample.c_str(), errors);
        ASSERT_NE(handle, nullptr) << errors;
        pcap_pkthdr* header;
        const u_char* data;
        while (pcap_next_ex(handle, &header, &data) == 1) {
            frames.emplace_back(*header, std::vector<std::uint8_t>(data, data + header->caplen));
        }
        pcap_close(handle);
    }
    // The address the monitor prints for this sample as 02-00-0a-c8-4d-02.
    const std::uint8_t station[6] = {0x02, 0x00, 0x0a, 0xc8, 0x4d, 0x02};
    // An Ethernet frame has its destination in bytes 0 to 5 and its source in bytes 6 to 11. The
    // source is tested first, so a broadcast sent by the station counts as outgoing. Broadcast
    // must come before the multicast test, as 0xFF has the group bit too: a destination starting
    // 0xFF gives 1, one starting 0x33 gives 2, and another host's unicast address gives 3.
    auto packetType = [&](const std::vector<std::uint8_t>& f) -> std::uint8_t {
        if (std::equal(f.begin() + 6, f.begin() + 12, station)) return 4;  // outgoing
        if (std::equal(f.begin(), f.begin() + 6, station)) return 0;       // to this host
        if (f[0] == 0xFF) return 1;                                        // broadcast
        return (f[0] & 1) ? 2 : 3;                                         // multicast, other host
    };
    // `make` turns one Ethernet frame and its packet type into the new framing; an empty result
    // means that the frame has no form there and is left out. It is a plain function pointer, so
    // the lambdas must not capture anything.
    struct Variant {
        const char* name;
        int dataLink;
        std::vector<std::string> stationArgs;
        std::vector<std::uint8_t> (*make)(const std::vector<std::uint8_t>&, std::uint8_t);
    } variants[] = {
        {"one tag",
         DLT_EN10MB,
         {"--station", kSampleStation},
         [](const std::vector<std::uint8_t>& f, std::uint8_t) {
             std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
             // The tag goes between the addresses and the EtherType: 0x8100, then 0x0064 for VLAN
             // 100. The original EtherType follows, and the frame is 4 bytes longer.
             out.insert(out.end(), {0x81, 0x00, 0x00, 0x64});
             out.insert(out.end(), f.begin() + 12, f.end());
             return out;
         }},
        {"two tags",
         DLT_EN10MB,
         {"--station", kSampleStation},
         [](const std::vector<std::uint8_t>& f, std::uint8_t) {
             std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
             // The outer tag is 0x88A8 with VLAN 10, the inner one 0x8100 with VLAN 100, 8 bytes
             // in all.
             out.insert(out.end(), {0x88, 0xA8, 0x00, 0x0A, 0x81, 0x00, 0x00, 0x64});
             out.insert(out.end(), f.begin() + 12, f.end());
             return out;
         }},
        {"cooked",
         DLT_LINUX_SLL,
         {},
         [](const std::vector<std::uint8_t>& f, std::uint8_t type) {
             // The 16-byte cooked header: packet type, hardware type 1 (Ethernet), address length
             // 6, the source address padded to 8 bytes, then the protocol, which is the frame's
             // own EtherType. The destination address is lost, so the packet type alone tells the
             // direction, and no station is given on the command line.
             std::vector<std::uint8_t> out = {0, type, 0, 1, 0, 6};
             out.insert(out.end(), f.begin() + 6, f.begin() + 12);
             out.insert(out.end(), {0, 0});
             out.insert(out.end(), f.begin() + 12, f.end());
             return out;
         }},
        {"cooked v2",
         DLT_LINUX_SLL2,
         {},
         [](const std::vector<std::uint8_t>& f, std::uint8_t type) {
             // Version 2 has 20 bytes and starts with the protocol: then 2 reserved bytes,
             // interface index 2, hardware type 1, the packet type, address length 6 and the
             // padded source. The payload is taken from byte 14, since the EtherType has already
             // been moved to the front.
             std::vector<std::uint8_t> out(f.begin() + 12, f.begin() + 14);
             out.insert(out.end(), {0, 0, 0, 0, 0, 2, 0, 1, type, 6});
             out.insert(out.end(), f.begin() + 6, f.begin() + 12);
             out.insert(out.end(), {0, 0});
             out.insert(out.end(), f.begin() + 14, f.end());
             return out;
         }},
        {"raw IP",
         DLT_RAW,
         {"--station-ip", "10.200.77.2", "--station-ip", "fd00:200:77::2"},
         [](const std::vector<std::uint8_t>& f, std::uint8_t) {
             // Raw IP has no field for a protocol other than IPv4 (0x0800) and IPv6 (0x86DD), so
             // other frames, ARP for one, can't be expressed and are dropped.
             const bool ip = (f[12] == 0x08 && f[13] == 0x00) || (f[12] == 0x86 && f[13] == 0xDD);
             return ip ? std::vector<std::uint8_t>(f.begin() + 14, f.end())
                       : std::vector<std::uint8_t>{};
         }},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path path = work.path() / "reframed.pcap";
        pcap_t* dead = pcap_open_dead(v.dataLink, 262144);
        pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
        for (const auto& [header, frame] : frames) {
            const std::vector<std::uint8_t> out = v.make(frame, packetType(frame));
            if (out.empty()) continue;
            // The timestamp is kept and both lengths change by the same amount, so a frame that
            // was cut when captured stays cut by as much. With one tag, a whole frame of 60 bytes
            // becomes 64 captured of 64; as raw IP it becomes 46 of 46.
            pcap_pkthdr written = header;
            written.caplen = static_cast<bpf_u_int32>(out.size());
            written.len = header.len + static_cast<bpf_u_int32>(out.size()) -
                          static_cast<bpf_u_int32>(frame.size());
            // pcap_dump has the signature of a pcap_loop callback, which is why the dumper is
            // passed as u_char*.
            pcap_dump(reinterpret_cast<u_char*>(dumper), &written, out.data());
        }
        // Closing the dumper writes out what is still buffered; it has to happen before the
        // monitor reads the file.
        pcap_dump_close(dumper);
        pcap_close(dead);
        std::vector<std::string> argv = {kMonitor, "--read", path.string()};
        argv.insert(argv.end(), v.stationArgs.begin(), v.stationArgs.end());
        const Outcome outcome = RunProgram(argv, work.path());
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::vector<Report> reports = Reports(outcome.out);
        ASSERT_EQ(reports.size(), expected.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(std::tie(reports[i].type, reports[i].hacker, reports[i].sourcePort,
                               reports[i].destinationPort),
                      std::tie(expected[i].type, expected[i].hacker, expected[i].sourcePort,
                               expected[i].destinationPort))
                << "report " << i + 1;
        }
    }
}

// The sample through a FIFO, written in small pieces with pauses, and
// through standard input: the same output as from the file, in one pass.
TEST(MonitorSample, FifoAndStandardInputAreReadInOnePass) {
    WorkFolder work;
    const Outcome fromFile =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    ASSERT_EQ(fromFile.exitCode, 0);
    // A fatal check inside the lambda leaves only the lambda: the test is marked as failed but
    // goes on to its next step. Times are not compared.
    auto sameReports = [&](const std::string& out) {
        const std::vector<Report> a = Reports(fromFile.out), b = Reports(out);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].type, b[i].type);
            EXPECT_EQ(a[i].hacker, b[i].hacker);
            EXPECT_EQ(a[i].sourcePort, b[i].sourcePort);
            EXPECT_EQ(a[i].destinationPort, b[i].destinationPort);
        }
    };

    const fs::path fifo = work.path() / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t monitor = Spawn({kMonitor, "--read", fifo.string(), "--station", kSampleStation},
                          work.path(), {"XDG_CONFIG_HOME=" + (work.path() / "config").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // waiting for a writer
    {
        const std::string bytes = ReadFile(kSample);
        // Opening for writing blocks until the monitor has the FIFO open for reading.
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // The last piece is whatever remains. The one long pause follows the first piece, so the
        // monitor runs out of data in the middle of the stream and must wait for more instead of
        // taking the gap for the end.
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
            ASSERT_EQ(write(writer, bytes.data() + at, n), static_cast<ssize_t>(n));
            if (at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // The monitor sees the end of the capture only when the writer is closed, so this must
        // come before Reap.
        close(writer);
    }
    EXPECT_EQ(Reap(monitor, 30), 0) << ReadFile(work.path() / "stderr");
    // Read now, because the next run in this folder writes its output to the same file names.
    const std::string fifoOut = ReadFile(work.path() / "stdout");
    EXPECT_NE(fifoOut.find("Adapter name: capture.fifo"), std::string::npos);
    sameReports(fifoOut);

    // "-" names standard input, and the last argument of Spawn is the file connected to it.
    pid_t fromStdin = Spawn({kMonitor, "--read", "-", "--station", kSampleStation}, work.path(),
                            {"XDG_CONFIG_HOME=" + (work.path() / "config").string()}, kSample);
    EXPECT_EQ(Reap(fromStdin, 30), 0) << ReadFile(work.path() / "stderr");
    const std::string stdinOut = ReadFile(work.path() / "stdout");
    EXPECT_NE(stdinOut.find("Adapter name: standard input"), std::string::npos);
    sameReports(stdinOut);
}

// A stop request while the FIFO has no writer yet, and while a writer has
// gone quiet: the monitor ends at once, with code 1 (not read to the end).
// A frame that has arrived is handed on at once, not when more follow.
TEST(MonitorSample, StopRequestEndsAWaitForTheWriter) {
    WorkFolder work;
    const fs::path fifo = work.path() / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t monitor = Spawn({kMonitor, "--read", fifo.string(), "--station", kSampleStation},
                          work.path(), {"XDG_CONFIG_HOME=" + (work.path() / "config").string()});
    // Gives the monitor time to start and settle into its wait, so that the signal arrives there
    // and not during start-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(monitor, SIGTERM);
    EXPECT_EQ(Reap(monitor, 5), 1);
    EXPECT_NE(ReadFile(work.path() / "stderr").find("stopped while waiting"), std::string::npos);

    monitor = Spawn({kMonitor, "--read", fifo.string(), "--station", kSampleStation}, work.path());
    // No pause is needed this time: the open returns once the new monitor has opened its end.
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes = ReadFile(kSample);
    // The file header, the record of the first NetBus banner, and half a record.
    std::string head = bytes.substr(0, 24);
    // A classic capture file is a 24-byte header followed by records, each a 16-byte header with
    // the captured length at offset 8 and then that many bytes. A record at 24 with 66 bytes
    // captured puts the next one at 24 + 16 + 66 = 106. The length is read in this machine's byte
    // order.
    for (std::size_t at = 24; at + 16 <= bytes.size();) {
        std::uint32_t caplen;
        std::memcpy(&caplen, &bytes[at + 8], 4);
        const std::string record = bytes.substr(at, 16 + caplen);
        if (record.find("NetBus 1.70") != std::string::npos) {
            head += record;
            break;
        }
        at += 16 + caplen;
    }
    // Longer than the bare file header means that a banner record was found.
    ASSERT_GT(head.size(), 24u);
    // 20 bytes from the first record are its 16-byte header and 4 bytes of its data, so the
    // monitor is left waiting in the middle of a record.
    head += bytes.substr(24, 20);
    ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Waits up to 150 times 20 ms, 3 seconds, for the report. The writer stays open and sends
    // nothing more, so the report can't have been released by later frames or by the end of the
    // file.
    for (int i = 0;
         i < 150 && ReadFile(work.path() / "stdout").find("Type of attack") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(
        ReadFile(work.path() / "stdout").find("Type of attack: Attention! NetBus 1.x intrusion"),
        std::string::npos);
    // SIGINT here and SIGTERM above: both have to work as a stop request.
    kill(monitor, SIGINT);
    EXPECT_EQ(Reap(monitor, 5), 1);
    // Closed only after the monitor has ended, so that it was the signal that ended it and not the
    // end of the stream.
    close(writer);
    // A stop is no fault of the capture.
    EXPECT_EQ(ReadFile(work.path() / "stdout").find("Read failed"), std::string::npos);
}

// A capture that turns out unreadable part way: what came before is
// reported, then the reason, and the exit code is 2.
TEST(MonitorSample, CaptureUnreadablePartWayEndsWithCodeTwo) {
    WorkFolder work;
    const std::string bytes = ReadFile(kSample);
    // The uncut run shows how many reports the damaged copy could give at most.
    const Outcome whole =
        RunProgram({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path());
    // A record cut off at the end.
    std::ofstream(work.path() / "cut.pcap", std::ios::binary) << bytes.substr(0, bytes.size() - 7);
    // A record that claims more bytes than any link carries (a broken file).
    std::string huge = bytes;
    const std::uint32_t caplen = 0x7FFFFFFF;
    // The first record is the broken one, so no frame comes before it; that is why this case
    // expects no reports, only the reason.
    std::memcpy(&huge[24 + 8], &caplen, 4);  // the first record's captured length
    std::ofstream(work.path() / "huge.pcap", std::ios::binary) << huge;
    struct Case {
        const char* file;
        bool someReports;
        const char* reasonPart;
    } cases[] = {{"cut.pcap", true, "truncated"}, {"huge.pcap", false, "bigger than"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Outcome outcome = RunProgram(
            {kMonitor, "--read", (work.path() / c.file).string(), "--station", kSampleStation},
            work.path());
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        // The failure is reported on stdout among the normal output, while the exit code tells a
        // calling program.
        EXPECT_NE(outcome.out.find("Read failed in BeginReceiving(...). Error #38: "),
                  std::string::npos);
        EXPECT_NE(outcome.out.find(c.reasonPart), std::string::npos) << outcome.out;
        if (c.someReports) {
            // Seven bytes are fewer than a record header, so just the last record is damaged and
            // at most one report may be missing: 97 or more where the whole file gives 98.
            EXPECT_GE(Reports(outcome.out).size() + 1, Reports(whole.out).size());
        }
    }
}

// Settings that can't be saved: the run goes on with what can be read and
// says why once. A plain file in the folder's place refuses even root.
TEST(MonitorSample, UnwritableSettingsFolderIsNamedOnceAndTheRunGoesOn) {
    WorkFolder work;
    // The monitor needs a folder below this path, and a path can't lead through a plain file,
    // hence "Not a directory" in the message.
    std::ofstream(work.path() / "config") << "not a folder\n";
    const std::string config = "XDG_CONFIG_HOME=" + (work.path() / "config").string();
    Outcome outcome;
    outcome.exitCode = Reap(
        Spawn({kMonitor, "--read", kSample, "--station", kSampleStation}, work.path(), {config}),
        60);
    outcome.out = ReadFile(work.path() / "stdout");
    outcome.err = ReadFile(work.path() / "stderr");
    EXPECT_EQ(outcome.exitCode, 0);
    // All of stderr is compared, so a repeated warning or an extra line fails the test.
    EXPECT_EQ(outcome.err, "vellox-monitor: The settings folder " +
                               (work.path() / "config").string() +
                               "/Brisovan Corp./Vellox can't be written (Not a directory); "
                               "settings changes will not be kept.\n");
    // Reports must still appear: the unusable folder costs the saved settings, not the analysis.
    EXPECT_FALSE(Reports(outcome.out).empty());
}

}  // namespace
