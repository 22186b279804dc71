// Hostile fragment patterns against a real station: the datagrams its own
// kernel reassembled and delivered are exactly those the monitor's rules saw.
#include <map>
#include <set>
#include <sstream>

#include "e2e/live_station.h"

namespace e2e {
namespace {

// Four views of one run have to agree. The sender prints a source port and a name for each
// pattern, the listener in the station's namespace prints the port of each datagram it receives,
// and the monitor's reports carry a source port too, so the port joins the three. The kernel's own
// ReasmOKs counters, read by SnmpCounter before and after, must match in number. Monitor and
// listener have to be up before the send, and both are stopped before their outputs are compared.
const std::string kPatterns = kSource + "/tests/e2e/fragment_patterns.py";

// The counter `name` of a /proc/net/snmp-style table ("Ip: ... ReasmOKs").
long SnmpCounter(const std::string& table, const std::string& prefix, const std::string& name) {
    std::istringstream lines(table);
    std::string header, values;
    while (std::getline(lines, header)) {
        // The second getline runs only after a header matched and consumes its values line, which
        // begins with the same "Ip: " and would otherwise be taken for a header.
        if (header.rfind(prefix + ": ", 0) != 0 || !std::getline(lines, values)) continue;
        std::istringstream names(header), numbers(values);
        std::string n, v;
        while (names >> n && numbers >> v) {
            if (n == name) return std::stol(v);
        }
    }
    // /proc/net/snmp6 has one "Name value" a line.
    std::istringstream pairs(table);
    std::string n;
    long v;
    while (pairs >> n >> v) {
        // The joined name is looked for here: "Ip6" and "ReasmOKs" match "Ip6ReasmOKs".
        if (n == prefix + name) return v;
    }
    return -1;
}

using LiveFragments = LiveStation;

TEST_F(LiveFragments, RulesSeeEveryDatagramTheStationsKernelDelivered) {
    WorkFolder scratch;
    if (RunProgram({"/usr/bin/python3", "-c", "import scapy.all"}, scratch.path()).exitCode != 0) {
        GTEST_SKIP() << "needs python3-scapy";
    }
    StartLab(103);
    if (IsSkipped()) return;
    StartMonitor();
    const long reasm4 = SnmpCounter(In("s", {"cat", "/proc/net/snmp"}).out, "Ip", "ReasmOKs");
    const long reasm6 = SnmpCounter(In("s", {"cat", "/proc/net/snmp6"}).out, "Ip6", "ReasmOKs");

    const fs::path listenDir = work_.path() / "listener";
    fs::create_directories(listenDir);
    const pid_t listener = Spawn({"ip", "netns", "exec", StationSide(), kPatterns, "listen", "60",
                                  Station(), Station6()},
                                 listenDir);
    // Waits up to 5 s (100 times 50 ms); a datagram sent before the listener is ready would be
    // missing from its output.
    for (int i = 0; i < 100 && ReadFile(listenDir / "stdout").find("listening") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Outcome sent = In("a", {kPatterns, "send", AttackerSide(), Attacker(), Attacker6(),
                                  Station(), Station6()});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(listener, SIGTERM);
    Reap(listener, 5);
    StopMonitor();
    // Checked only after listener and monitor are stopped, so a failed send leaves neither
    // running.
    ASSERT_EQ(sent.exitCode, 0) << sent.err;

    std::map<int, std::string> names;  // source port -> pattern
    {
        std::istringstream lines(sent.out);
        int port;
        // getline keeps the space after the port, so describe can append the name straight to the
        // number.
        std::string name;
        while (lines >> port && std::getline(lines, name)) names[port] = name;
    }
    std::set<int> delivered;
    {
        std::istringstream lines(ReadFile(listenDir / "stdout"));
        std::string word;
        while (lines >> word) {
            if (word != "listening") delivered.insert(std::stoi(word));
        }
    }
    std::set<int> seen;
    for (const Report& r : Reports(Output())) {
        if (r.type == "Back Orifice scanning") seen.insert(r.sourcePort);
    }
    auto describe = [&names](const std::set<int>& ports) {
        std::string text;
        for (int port : ports) text += "\n  " + std::to_string(port) + names[port];
        return text;
    };
    ASSERT_EQ(names.size(), 16u) << sent.out;
    // The patterns the kernel takes whole: order, duplicates, fillers.
    EXPECT_GE(delivered.size(), 10u) << describe(delivered);
    EXPECT_EQ(seen, delivered) << "delivered:" << describe(delivered) << "\nseen:" << describe(seen);
    const long reasmAfter4 = SnmpCounter(In("s", {"cat", "/proc/net/snmp"}).out, "Ip", "ReasmOKs");
    const long reasmAfter6 =
        SnmpCounter(In("s", {"cat", "/proc/net/snmp6"}).out, "Ip6", "ReasmOKs");
    // Each delivered port must stand for exactly one reassembly: a datagram reassembled twice, or
    // reassembled and not delivered, breaks the equality.
    EXPECT_EQ(static_cast<std::size_t>((reasmAfter4 - reasm4) + (reasmAfter6 - reasm6)),
              delivered.size());
}

}  // namespace
}  // namespace e2e
