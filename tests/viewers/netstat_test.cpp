// The connection table's data side: the walk, the row texts, the name cache,
// start-up failures, and the agent over the real /proc.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "fakes/viewers_fakes.h"
#include "viewers/NetstatSource.h"
#include "viewers/ViewerMessages.h"

namespace vellox {
namespace {

using viewer_test::FixedLookup;
using viewer_test::IntValue;
using viewer_test::IpValue;
using viewer_test::RecordingPrompter;
using viewer_test::RecordingSink;
using viewer_test::ScriptedAgent;

// Drives a NetstatSource from table data to displayed rows with fakes around it: a scripted or
// fixture-backed agent supplies the tables, a fixed lookup supplies names, and recording sinks and
// prompters keep what the user would see. Some tests run a whole refresh and compare row texts,
// row indexes and command states, while others call the walks, the index decoder or the formatting
// functions directly. The last two compare with the real system, its service database and its
// loopback sockets. A source keeps its name cache between refreshes, so the order of calls within
// a test matters.
const std::string kFixture = std::string(VELLOX_SOURCE_DIR) + "/tests/fixtures/viewers/procnet";

// Used as a plain == inside EXPECT_TRUE. EXPECT_EQ compares from within gtest's templates, whose
// lookup does not reach an operator in this unnamed namespace.
bool operator==(const NetstatCommandStates& a, const NetstatCommandStates& b) {
    return a.refresh == b.refresh && a.resolveHost == b.resolveHost &&
           a.establishedOnly == b.establishedOnly;
}

// Reduces rows to the four texts that most tests compare. Owner and tips are left out, so a test
// that cares about them reads sink.rows itself.
std::vector<std::vector<std::string>> Texts(const RecordingSink& sink) {
    std::vector<std::vector<std::string>> texts;
    for (const NetstatRow& r : sink.rows) {
        texts.push_back({r.protocol, r.localAddress, r.remoteAddress, r.state});
    }
    return texts;
}

// Returns a loader that hands out the given entry points and reports success with 0. It also
// checks that the source asks for the agent by the expected module name.
AgentLoader Loader(AgentEntryPoints points) {
    return [points](const std::string& name, AgentEntryPoints* out) {
        EXPECT_EQ(name, kInetMibModuleName);
        *out = points;
        return 0;
    };
}

// The environment holds plain pointers to the prompter and the lookup, so a Fixture has to be
// declared before the source that uses it and outlive it.
struct Fixture {
    RecordingPrompter prompter;
    FixedLookup lookup;
    NetstatEnvironment Env(AgentLoader loader) {
        NetstatEnvironment env;
        env.prompter = &prompter;
        env.lookup = &lookup;
        env.loadAgent = std::move(loader);
        return env;
    }
};

TEST(Netstat, RefreshShowsTcpThenUdpRowsInWalkOrder) {
    Fixture f;
    // The lookup knows a single service, port 53 over UDP. The "mail" in the expected rows is a
    // built-in TCP name, and UDP port 21 stays a number because those names do not apply to UDP.
    f.lookup.services[{53, "udp"}] = "domain";
    f.lookup.hosts[{10, 0, 0, 9}] = "peer.example";
    NetstatSource source(
        f.Env(Loader(MakeAgentEntryPoints(std::make_shared<InetMibAgent>(kFixture)))));
    ASSERT_TRUE(source.IsReady());

    RecordingSink sink;
    source.RunRefresh(sink);
    const std::vector<std::vector<std::string>> expected = {
        {"TCP", "testhost:http (all addresses)", "0.0.0.0:0", "LISTENING"},
        {"TCP", "10.0.0.5:22", "10.0.0.9:51000", "TIME_WAIT"},
        {"TCP", "10.0.0.5:mail", "192.168.1.2:1025", "LAST_ACK"},
        {"TCP", "testhost:5000", "localhost:40000", "ESTABLISHED"},
        {"TCP", "testhost:40000", "localhost:5000", "ESTABLISHED"},
        {"UDP", "testhost:21 (all addresses)", "*.*.*.*", "LISTENING"},
        {"UDP", "testhost:68 (all addresses)", "*.*.*.*", "LISTENING"},
        {"UDP", "testhost:domain (this computer only)", "*.*.*.*", "LISTENING"},
    };
    EXPECT_EQ(Texts(sink), expected);
    // UDP rows go on counting where the TCP rows stopped: five TCP rows take 0 to 4, so the first
    // UDP row is 5.
    EXPECT_EQ(sink.indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Disabled while it runs, then the remembered states come back.
    ASSERT_EQ(sink.stateChanges.size(), 2u);
    EXPECT_TRUE(sink.stateChanges[0] == (NetstatCommandStates{false, false, false}));
    EXPECT_TRUE(sink.stateChanges[1] == sink.initial);
    EXPECT_FALSE(source.IsBusy());
    EXPECT_TRUE(f.lookup.reverseCalls.empty());  // resolve flag clear

    // With host names: the resolvable peer gets its name, loopback stays "localhost".
    source.SetFlags(true, false);
    RecordingSink resolved;
    source.RunRefresh(resolved);
    ASSERT_EQ(resolved.rows.size(), 8u);
    EXPECT_EQ(resolved.rows[1].remoteAddress, "peer.example:51000");
    EXPECT_EQ(resolved.rows[1].localAddress, "10.0.0.5:22");
    EXPECT_EQ(resolved.rows[3].remoteAddress, "localhost:40000");
    EXPECT_TRUE(f.prompter.Messages().empty());
}

// A listener's local address says who can reach it: every address, the
// loopback range (not only 127.0.0.1), or one address of one network; a
// connection's has no mark. Rows in the tables' order (by local address).
TEST(Netstat, ListenersShowWhoCanReachThem) {
    viewer_test::TempDir dir;
    // Builds one socket line in the layout of /proc/net/tcp. Just the two endpoints and the state
    // vary; the other columns are the same on each line.
    const auto line = [](const char* local, const char* remote, const char* state) {
        return std::string("   0: ") + local + " " + remote + " " + state +
               " 00000000:00000000 00:00000000 00000000  1000 0 900\n";
    };
    viewer_test::WriteFile(dir.Path() / "net" / "tcp",
                           "header\n" + line("00000000:0016", "00000000:0000", "0A") +
                               line("0100007F:0277", "00000000:0000", "0A") +
                               line("3500007F:0035", "00000000:0000", "0A") +
                               line("0500000A:1F90", "00000000:0000", "0A") +
                               line("0500000A:0016", "0700000A:C350", "01"));
    // IPv6 addresses are four such reversed groups of four bytes. In the line below, 000080FE
    // gives fe80:0000 and 01000000 gives 0000:0001, which together make fe80::1.
    const std::string any6 = "00000000000000000000000000000000";
    viewer_test::WriteFile(
        dir.Path() / "net" / "tcp6",
        "header\n" + line("000080FE000000000000000001000000:0016", (any6 + ":0000").c_str(), "0A"));
    viewer_test::WriteFile(dir.Path() / "net" / "udp",
                           "header\n" + line("0500000A:0202", "00000000:0000", "07"));
    // A table with just its header is valid and adds no rows.
    viewer_test::WriteFile(dir.Path() / "net" / "udp6", "header\n");
    Fixture f;
    NetstatSource source(
        f.Env(Loader(MakeAgentEntryPoints(std::make_shared<InetMibAgent>(dir.Path().string())))));
    RecordingSink sink;
    source.RunRefresh(sink);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"testhost:22 (all addresses)",
         "Listens on every address of this computer: reachable from every network it is on, "
         "unless a firewall stops it."},
        {"10.0.0.5:22", ""},
        {"10.0.0.5:8080 (this address only)",
         "Listens on 10.0.0.5 only: reachable from the network of that address."},
        {"testhost:631 (this computer only)",
         "Listens on a loopback address: only programs on this computer can reach it, not the "
         "network."},
        {"127.0.0.53:53 (this computer only)",
         "Listens on a loopback address: only programs on this computer can reach it, not the "
         "network."},
        {"[fe80::1]:22 (this address only)",
         "Listens on fe80::1 only: reachable from the network of that address."},
        {"10.0.0.5:514 (this address only)",
         "Listens on 10.0.0.5 only: reachable from the network of that address."},
    };
    std::vector<std::pair<std::string, std::string>> shown;
    for (const NetstatRow& row : sink.rows) shown.emplace_back(row.localAddress, row.localTip);
    EXPECT_EQ(shown, expected);
}

TEST(Netstat, EstablishedOnlyShowsStateFiveRowsWithoutGapsAndNoUdp) {
    Fixture f;
    NetstatSource source(
        f.Env(Loader(MakeAgentEntryPoints(std::make_shared<InetMibAgent>(kFixture)))));
    // The first flag turns on host names, the second limits the list to established connections.
    source.SetFlags(false, true);
    RecordingSink sink;
    source.RunRefresh(sink);
    const std::vector<std::vector<std::string>> expected = {
        {"TCP", "testhost:5000", "localhost:40000", "ESTABLISHED"},
        {"TCP", "testhost:40000", "localhost:5000", "ESTABLISHED"},
    };
    EXPECT_EQ(Texts(sink), expected);
    // In the full list these two rows have indexes 3 and 4. Here they get 0 and 1, since the index
    // counts rows shown and not rows walked; a list control could not insert at a position beyond
    // its end.
    EXPECT_EQ(sink.indices, (std::vector<int>{0, 1}));
    ASSERT_EQ(sink.stateChanges.size(), 2u);
    EXPECT_TRUE(sink.stateChanges[1] == sink.initial);
}

// The column comes before the row, so in name order all values of column 1 come first, then those
// of column 2. A single number takes the place of the longer row index of a real table.
Oid TcpName(std::uint32_t column, std::uint32_t row) {
    return {1, 3, 6, 1, 2, 1, 6, 13, 1, column, row};
}
// The same layout for udpTable, where column 1 is the local address and column 2 the port.
Oid UdpName(std::uint32_t column, std::uint32_t row) {
    return {1, 3, 6, 1, 2, 1, 7, 5, 1, column, row};
}

TEST(NetstatWalk, FillsRowsColumnByColumn) {
    ScriptedAgent agent;
    // The first column decides how many rows there are, and each later column fills them from the
    // top by position. The row number in a name is not used for placing a value, which the gaps
    // and the extra value below bring out.
    agent.objects = {
        {TcpName(1, 1), IntValue(2)},
        {TcpName(1, 2), IntValue(5)},
        {TcpName(2, 1), IpValue(0, 0, 0, 0)},
        {TcpName(2, 2), IpValue(10, 0, 0, 1)},
        {TcpName(3, 1), IntValue(80)},
        {TcpName(3, 2), IntValue(1024)},
        {TcpName(3, 3), IntValue(9999)},        // longer than the first column: dropped
        {TcpName(4, 2), IpValue(10, 0, 0, 2)},  // starts again at the first row
        {TcpName(5, 1), IntValue(0)},
        {TcpName(5, 2), IntValue(4000)},
        {TcpName(7, 1), IntValue(77)},  // a column the table doesn't have
        {{1, 3, 6, 1, 2, 1, 6, 14, 0}, IntValue(0)},
        {UdpName(1, 1), IpValue(1, 2, 3, 4)},
    };
    std::vector<TcpConnRow> rows;
    ASSERT_TRUE(WalkTcpConnTable(agent.EntryPoints().query, &rows));
    // Column 1 has two values, so there are two rows, and the third value of column 3 finds no
    // place.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_EQ(rows[0].localPort, 80);
    EXPECT_EQ(rows[0].remoteAddress, (Ipv4Address{10, 0, 0, 2}));  // column 4's first value
    EXPECT_EQ(rows[0].remotePort, 0);
    EXPECT_EQ(rows[1].state, 5);
    EXPECT_EQ(rows[1].localAddress, (Ipv4Address{10, 0, 0, 1}));
    EXPECT_EQ(rows[1].localPort, 1024);
    // Column 4 has one value. It is named for row 2 but goes to the first row, so the second keeps
    // the zero address it started with.
    EXPECT_EQ(rows[1].remoteAddress, (Ipv4Address{0, 0, 0, 0}));
    EXPECT_EQ(rows[1].remotePort, 4000);
    EXPECT_EQ(agent.requests, 12);  // stopped on the short name, not in the UDP table
}

// An index is a list of numbers: address type, address length, that many octets, then the port.
// Type and length must agree, and each number must fit its field, because the values are wider
// than an octet or a port.
TEST(NetstatWalk, DecodesTypedIndexesAndRefusesBadOnes) {
    struct Case {
        Oid index;
        bool good;
        const char* address;
        int port;
    };
    const Case cases[] = {
        {{1, 4, 10, 0, 0, 1, 80}, true, "10.0.0.1", 80},
        {{2, 16, 0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 443},
         true,
         "2001:db8::1",
         443},
        {{0, 0, 5353}, true, "::", 5353},                             // either family
        {{3, 8, 10, 0, 0, 1, 0, 0, 0, 2, 22}, true, "10.0.0.1", 22},  // zone left out
        {{1, 16, 10, 0, 0, 1, 80}, false, "", 0},                     // length of the wrong type
        {{2, 4, 10, 0, 0, 1, 80}, false, "", 0},
        {{1, 4, 10, 0, 256, 1, 80}, false, "", 0},   // not an octet
        {{1, 4, 10, 0, 0, 1, 65536}, false, "", 0},  // not a port
        {{1, 4, 10, 0, 0}, false, "", 0},            // cut short
        {{1, 4, 10, 0, 0, 1}, false, "", 0},         // no port
        {{7, 0, 80}, false, "", 0},                  // no such type
        {{1, 0xFFFFFFFF, 1}, false, "", 0},
        {{}, false, "", 0},
    };
    for (const Case& c : cases) {
        InetEndpoint endpoint;
        // Both input and output: decoding starts here and, on success, leaves it just after the
        // port, so that a second endpoint in the same index can be read from there.
        std::size_t pos = 0;
        const bool good = DecodeInetEndpoint(c.index, &pos, &endpoint);
        EXPECT_EQ(good, c.good) << testing::PrintToString(c.index);
        // A refused index must leave the position untouched. The endpoint is not looked at in that
        // case, nor when the result differs from the expected one.
        if (!good || !c.good) {
            EXPECT_EQ(pos, 0u);
            continue;
        }
        EXPECT_EQ(pos, c.index.size());
        EXPECT_EQ(endpoint.address.Text(), c.address);
        EXPECT_EQ(endpoint.port, c.port);
    }
}

TEST(NetstatWalk, UdpWalkEndsWhereTheEndpointTableBegins) {
    ScriptedAgent agent;
    const Oid endpoint = {1, 3, 6, 1, 2, 1, 7, 7, 1, 8, 1, 4, 0, 0, 0, 0, 53, 0, 0, 0, 1};
    const Oid broken = {1, 3, 6, 1, 2, 1, 7,  7, 1, 8,
                        1, 4, 0, 0, 0, 0, 54, 0, 0, 0};  // no instance
    // The broken name stops after the remote endpoint. The walk drops that row alone and still
    // succeeds.
    agent.objects = {
        {UdpName(1, 1), IpValue(0, 0, 0, 0)},
        {UdpName(2, 1), IntValue(53)},
        {endpoint, IntValue(321)},
        {broken, IntValue(9)},
    };
    std::vector<UdpListenerRow> legacy;
    ASSERT_TRUE(WalkUdpTable(agent.EntryPoints().query, &legacy));
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].localPort, 53);
    // Two values and the first endpoint name, which lies outside udpTable and ends the walk.
    // Reading on would turn endpoint objects into listener rows.
    EXPECT_EQ(agent.requests, 3);
    std::vector<UdpEndpointRow> rows;
    ASSERT_TRUE(WalkUdpEndpointTable(agent.EntryPoints().query, &rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].process, 321u);
    EXPECT_EQ(rows[0].instance, 1u);
    // Type 0 with length 0 in the index means that the socket has no fixed peer.
    EXPECT_EQ(rows[0].remote.type, kInetAddressUnknown);
}

TEST(NetstatWalk, AgentThatDoesNotMoveOnEndsTheWalk) {
    int calls = 0;
    // Reports success every time but gives the same name again, whatever was asked for. A walk
    // that relied on leaving the table to stop would loop forever.
    SnmpExtensionQueryProc stuck = [&calls](int, SnmpVarBindList* list, int*, int*) {
        ++calls;
        (*list)[0].name = TcpName(1, 1);
        (*list)[0].value = IntValue(5);
        return true;
    };
    std::vector<TcpConnRow> rows;
    EXPECT_TRUE(WalkTcpConnTable(stuck, &rows));
    // The first answer is taken as a row. The second has the same name, so it ends the walk and is
    // not added, and the rows so far count as a success.
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(calls, 2);
}

TEST(Netstat, ShortFirstAnswerGivesNoTcpRowsAndUdpStillFollows) {
    ScriptedAgent agent;
    // This name lies behind tcpConnTable, so the TCP walk ends before it has a row. That is an
    // empty table and not a failure, and the refresh goes on to UDP. The last object ends the UDP
    // walk in the same way.
    agent.objects = {
        {{1, 3, 6, 1, 2, 1, 6, 14, 0}, IntValue(0)},  // the TCP walk's first answer
        {UdpName(1, 1), IpValue(0, 0, 0, 0)},
        {UdpName(2, 1), IntValue(80)},
        {{1, 3, 6, 1, 2, 1, 8, 0}, IntValue(0)},
    };
    Fixture f;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));
    RecordingSink sink;
    source.RunRefresh(sink);
    // UDP port 80 has no built-in name.
    EXPECT_EQ(Texts(sink), (std::vector<std::vector<std::string>>{
                               {"UDP", "testhost:80 (all addresses)", "*.*.*.*", "LISTENING"}}));
}

TEST(Netstat, FailedQueriesEndTheRefresh) {
    ScriptedAgent agent;
    agent.objects = {
        {TcpName(1, 1), IntValue(5)},         {TcpName(2, 1), IpValue(10, 0, 0, 1)},
        {TcpName(3, 1), IntValue(23)},        {TcpName(4, 1), IpValue(10, 0, 0, 2)},
        {TcpName(5, 1), IntValue(2000)},      {{1, 3, 6, 1, 2, 1, 6, 14, 0}, IntValue(0)},
        {UdpName(1, 1), IpValue(0, 0, 0, 0)}, {UdpName(2, 1), IntValue(53)},
    };
    Fixture f;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));

    // Requests 0-5 walk tcpConnTable, 6 and 7 find the newer TCP tables
    // empty, 8-10 walk udpTable and 11 udpEndpointTable.
    struct Case {
        // Counted from zero within one refresh, which is why the request counter is set back
        // before each case.
        int failAt;
        bool tcpRowShown;
        bool commandsEnabled;  // else the remembered states
    };
    // TCP rows are shown only after all TCP tables have been read, so a failure at request 3, 6 or
    // 7 leaves the list empty. By requests 9 and 11 the TCP row is already in the sink and stays
    // there.
    const Case cases[] = {
        {3, false, false},  // in the TCP walk: nothing is shown
        {6, false, false},  // in a newer TCP table: the same
        {7, false, false},
        {9, true, true},  // in the UDP walk: the TCP row stays, all three enabled
        {11, true, true},
    };
    // One source serves all cases, so each round also shows that a failed refresh does not block
    // the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        agent.requests = 0;
        agent.failAtRequest = c.failAt;
        RecordingSink sink;
        source.RunRefresh(sink);
        if (c.tcpRowShown) {
            EXPECT_EQ(Texts(sink),
                      (std::vector<std::vector<std::string>>{
                          {"TCP", "10.0.0.1:telnet", "10.0.0.2:2000", "ESTABLISHED"}}));
        } else {
            EXPECT_TRUE(sink.rows.empty());
        }
        ASSERT_EQ(sink.stateChanges.size(), 2u);
        // The final command states depend on where it failed: after the TCP rows were shown, all
        // three commands are enabled, and before that the states remembered at the start return.
        EXPECT_TRUE(sink.stateChanges[1] ==
                    (c.commandsEnabled ? NetstatCommandStates{true, true, true} : sink.initial));
    }
    // Nothing fails: the UDP row follows.
    agent.requests = 0;
    // No request has this number, so the agent answers everything.
    agent.failAtRequest = -1;
    RecordingSink all;
    source.RunRefresh(all);
    EXPECT_EQ(all.rows.size(), 2u);
    EXPECT_FALSE(source.IsBusy());
    // Failed queries end the refresh without a message to the user.
    EXPECT_TRUE(f.prompter.Messages().empty());
}

// IPv4 rows with their owners, then what only the newer tables hold: IPv6
// sockets (a mapped address shown as IPv4) and a second UDP socket on a port.
TEST(Netstat, DualStackRowsWithOwners) {
    viewer_test::TempDir dir;
    viewer_test::WriteDualStackTree(dir.Path());
    Fixture f;
    f.lookup.hostsV6["2001:db8::2"] = "peer6.example";
    // The agent and the environment get the same root and the same user, so that sockets and their
    // owners are read from the same tree and not from the real /proc.
    auto agent = std::make_shared<InetMibAgent>(dir.Path().string(), 1000, nullptr);
    NetstatEnvironment env = f.Env(Loader(MakeAgentEntryPoints(agent)));
    env.procRoot = dir.Path().string();
    env.viewerUid = 1000;
    NetstatSource source(env);
    RecordingSink sink;
    source.RunRefresh(sink);
    // Sockets no process of the viewer holds: an em dash, and a tip that
    // says whose they may be.
    const std::string kNone = "\xe2\x80\x94";
    for (const NetstatRow& r : sink.rows) {
        if (r.owner == kNone) {
            // rfind with position 0 matches only at the start, which makes this a prefix test. The
            // rest of the tip is left open.
            EXPECT_EQ(r.ownerTip.rfind("No process of yours holds this socket. It belongs to "
                                       "another user's process",
                                       0),
                      0u)
                << r.ownerTip;
        } else {
            EXPECT_TRUE(r.ownerTip.empty());
        }
    }
    std::vector<std::vector<std::string>> rows;
    for (const NetstatRow& r : sink.rows) {
        rows.push_back({r.protocol, r.localAddress, r.remoteAddress, r.state, r.owner});
    }
    // The two UDP rows on port 5353 have the same four texts and differ only in their owner. Both
    // must appear: equal endpoints do not make two sockets one.
    const std::vector<std::vector<std::string>> expected = {
        {"TCP", "testhost:5000 (this computer only)", "0.0.0.0:0", "LISTENING", "holder100 (100)"},
        {"TCP", "testhost:5000", "localhost:40000", "ESTABLISHED", "holder120 (120)"},
        {"TCP", "testhost:8080", "localhost:40960", "ESTABLISHED", "holder120 (120)"},
        {"TCP", "[2001:db8::1]:http", "[2001:db8::2]:50000", "ESTABLISHED", kNone},
        {"TCP", "[2001:db8::1]:http", "[2001:db8::2]:50001", "TIME_WAIT", kNone},
        {"TCP", "[::]:8080 (all addresses)", "[::]:0", "LISTENING", "holder100 (100)"},
        {"UDP", "testhost:5353 (all addresses)", "*.*.*.*", "LISTENING", kNone},
        {"UDP", "testhost:5353 (all addresses)", "*.*.*.*", "LISTENING", "holder250 (250)"},
        {"UDP", "[::1]:53 (this computer only)", "*.*.*.*", "LISTENING", kNone},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(f.lookup.reverseCallsV6.empty());

    // With host names: an IPv6 peer is looked up once and then cached by its
    // text; the unspecified and loopback addresses are never looked up.
    source.SetFlags(true, false);
    for (int refresh = 0; refresh < 2; ++refresh) {
        RecordingSink resolved;
        source.RunRefresh(resolved);
        ASSERT_EQ(resolved.rows.size(), 9u);
        // A host name replaces the address together with its brackets, which are there to keep the
        // colons of an address apart from the port.
        EXPECT_EQ(resolved.rows[3].remoteAddress, "peer6.example:50000");
        EXPECT_EQ(resolved.rows[3].localAddress, "[2001:db8::1]:http");  // no name
        EXPECT_EQ(resolved.rows[5].localAddress, "[::]:8080 (all addresses)");
        EXPECT_EQ(resolved.rows[8].localAddress, "[::1]:53 (this computer only)");
    }
    // The peer is in two rows and two refreshes, four uses in all. The first asks the lookup and
    // the other three are answered by the cache.
    EXPECT_EQ(f.lookup.reverseCallsV6["2001:db8::2"], 1);
    EXPECT_EQ(f.lookup.reverseCallsV6["2001:db8::1"], 4);  // two rows, two refreshes
    // Just the peer and the local address were asked for, so :: and ::1, which also occur in the
    // rows, did not reach the lookup.
    EXPECT_EQ(f.lookup.reverseCallsV6.size(), 2u);
    // An IPv6 entry has the address text as its key, while IPv4 entries use a number. The address
    // without a name leaves no entry.
    EXPECT_EQ(source.Cache().Entries(), (std::vector<std::string>{"2001:db8::2~peer6.example"}));
}

TEST(Netstat, Ipv6AddressTexts) {
    Fixture f;
    ScriptedAgent agent;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));
    struct Case {
        const char* address;
        bool isLocal;
        const char* text;
    };
    const Case cases[] = {
        {"::", true, "[::]"},
        {"::1", false, "[::1]"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", false, "[2001:db8::1]"},  // RFC 5952 form
        {"2001:db8:0:1:1:1:1:1", false, "[2001:db8:0:1:1:1:1:1]"},            // one zero is no "::"
        {"fe80:0:0:1:0:0:0:0", true, "[fe80:0:0:1::]"},   // the longest zero run goes
        {"fe80:0:0:0:1:0:0:0", true, "[fe80::1:0:0:0]"},  // of two as long, the first
        {"2001:DB8::A", false, "[2001:db8::a]"},          // lower case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source.FormatAddress(c.isLocal, *IpAddress::Parse(c.address), false), c.text)
            << c.address;
    }
    // An IPv4 value takes the IPv4 rules.
    EXPECT_EQ(source.FormatAddress(true, *IpAddress::Parse("127.0.0.1"), false), "testhost");
}

TEST(Netstat, StartUpFailuresShowTheirMessageAndEveryRefreshSaysNotReady) {
    struct Case {
        const char* what;
        AgentLoader loader;
        std::string message;
    };
    // Makes a loader that succeeds but may leave an entry point unset. This separates an agent
    // that cannot be loaded from one that lacks a function, and from one whose init function
    // reports failure.
    auto missing = [](bool query, bool init, bool initResult) {
        return AgentLoader([=](const std::string&, AgentEntryPoints* out) {
            if (query) out->query = [](int, SnmpVarBindList*, int*, int*) { return true; };
            if (init) out->init = [initResult](std::uint32_t, int*, Oid*) { return initResult; };
            return 0;
        });
    };
    // The number in the text is the loader's own result in the first case, 126, and 2 when an
    // entry point is missing. A failed init has a text without a number.
    const Case cases[] = {
        {"no agent", [](const std::string&, AgentEntryPoints*) { return 126; },
         "Error calling LoadLibrary(...) #126 in CMainNetstat::LoadInetMibEntryPoints(). NetStat "
         "would not function properly."},
        {"no query entry", missing(false, true, true),
         "Error calling SnmpExtensionQuery #2 in CMainNetstat::LoadInetMibEntryPoints(). NetStat "
         "would not function properly."},
        {"no init entry", missing(true, false, true),
         "Error calling SnmpExtensionInit #2 in CMainNetstat::LoadInetMibEntryPoints(). NetStat "
         "would not function properly."},
        {"init fails", missing(true, true, false), "Could not initialize extension DLL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that the message count below starts from zero.
        Fixture f;
        NetstatSource source(f.Env(c.loader));
        EXPECT_FALSE(source.IsReady());
        for (int refresh = 0; refresh < 2; ++refresh) {
            RecordingSink sink;
            source.RunRefresh(sink);
            EXPECT_TRUE(sink.rows.empty());
            // Even a refresh that cannot run goes through the usual pair of state changes, so the
            // commands end up as they were and the user can try again.
            ASSERT_EQ(sink.stateChanges.size(), 2u);
            EXPECT_TRUE(sink.stateChanges[1] == sink.initial);
        }
        const std::vector<viewer_test::Shown> shown = f.prompter.Messages();
        // One message from the constructor, then one for each of the two refreshes. Repeating the
        // refresh shows that the not-ready message is not limited to the first time.
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[1].text, viewer_text::kNotReady);
        EXPECT_EQ(shown[2].text, viewer_text::kNotReady);
        for (const auto& s : shown) {
            EXPECT_EQ(s.icon, PromptIcon::Warning);
            EXPECT_EQ(s.buttons, PromptButtons::Ok);
        }
    }
}

TEST(Netstat, FormatAddressCases) {
    Fixture f;
    f.lookup.hosts[{10, 0, 0, 9}] = "peer.example";
    ScriptedAgent agent;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));
    struct Case {
        bool isLocal;
        Ipv4Address address;
        bool resolve;
        const char* text;
    };
    const Case cases[] = {
        {true, {0, 0, 0, 0}, false, "testhost"},
        {false, {0, 0, 0, 0}, true, "0.0.0.0"},
        {true, {127, 0, 0, 1}, true, "testhost"},
        {false, {127, 0, 0, 1}, false, "localhost"},
        {false, {127, 0, 0, 1}, true, "localhost"},
        {false, {127, 0, 0, 2}, false, "127.0.0.2"},
        {false, {10, 0, 0, 9}, false, "10.0.0.9"},
        {true, {10, 0, 0, 9}, true, "peer.example"},
        {false, {10, 0, 0, 5}, true, "10.0.0.5"},  // does not resolve
        {false, {255, 255, 255, 255}, false, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source.FormatAddress(c.isLocal, c.address, c.resolve), c.text)
            << static_cast<int>(c.address[0]) << "." << static_cast<int>(c.address[3]);
    }
    // 10.0.0.9 is 10 + 9 * 2^24 with the first octet lowest.
    EXPECT_EQ(source.Cache().Entries(), (std::vector<std::string>{"150994954~peer.example"}));
}

TEST(Netstat, NameCacheKeepsHitsAndAsksAgainForMisses) {
    Fixture f;
    f.lookup.hosts[{10, 0, 0, 9}] = "peer.example";
    ScriptedAgent agent;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));
    // Three rounds tell hits from misses: the known address costs one look-up in total, the
    // unknown one a look-up in each round. An address that gets its name later can therefore still
    // show it.
    for (int refresh = 0; refresh < 3; ++refresh) {
        EXPECT_EQ(source.FormatAddress(false, {10, 0, 0, 9}, true), "peer.example");
        EXPECT_EQ(source.FormatAddress(false, {10, 0, 0, 5}, true), "10.0.0.5");
    }
    EXPECT_EQ(f.lookup.reverseCalls[Ipv4Address({10, 0, 0, 9})], 1);
    EXPECT_EQ(f.lookup.reverseCalls[Ipv4Address({10, 0, 0, 5})], 3);
    EXPECT_EQ(source.Cache().Entries().size(), 1u);

    // A cached address is shown without a look-up, whatever the resolver says now.
    source.Cache().Add(NameCache::Number({192, 168, 1, 2}), "cached.example");
    EXPECT_EQ(source.FormatAddress(false, {192, 168, 1, 2}, true), "cached.example");
    // count is used because the index operator would insert the missing key and so change what is
    // being checked.
    EXPECT_EQ(f.lookup.reverseCalls.count(Ipv4Address({192, 168, 1, 2})), 0u);

    // A long name is cut to 255 characters.
    f.lookup.hosts[{10, 0, 0, 7}] = std::string(300, 'h');
    // The lookup returns 300 characters, of which the first use already shows no more than 255.
    EXPECT_EQ(source.FormatAddress(false, {10, 0, 0, 7}, true).size(), 255u);
    EXPECT_TRUE(f.prompter.Messages().empty());
}

TEST(Netstat, CacheEntryWithoutDelimiterWarnsAndLooksUpAgain) {
    Fixture f;
    f.lookup.hosts[{10, 0, 0, 9}] = "peer.example";
    ScriptedAgent agent;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));
    // The order of the three entries is the point of this test: a good one, one that cannot be
    // split, and a good one behind it. The search goes from front to back.
    source.Cache().Add(NameCache::Number({10, 0, 0, 1}), "first.example");
    source.Cache().AddEntry("150994954");  // no "~"
    source.Cache().Add(NameCache::Number({10, 0, 0, 9}), "stale.example");
    // An entry ahead of the broken one still answers.
    EXPECT_EQ(source.FormatAddress(false, {10, 0, 0, 1}, true), "first.example");
    EXPECT_TRUE(f.prompter.Messages().empty());
    // Behind it the search ends: a warning, a new look-up, a new entry.
    EXPECT_EQ(source.FormatAddress(false, {10, 0, 0, 9}, true), "peer.example");
    EXPECT_EQ(f.prompter.Texts(), (std::vector<std::string>{viewer_text::kCacheDelimiterMissing}));
    EXPECT_EQ(f.lookup.reverseCalls[Ipv4Address({10, 0, 0, 9})], 1);
    // The name found by the new look-up is added at the end of the cache.
    EXPECT_EQ(source.Cache().Entries().back(), "150994954~peer.example");
}

TEST(Netstat, FormatPortFallsBackToBuiltInTcpNamesThenDecimal) {
    Fixture f;
    f.lookup.services[{22, "tcp"}] = "ssh";
    f.lookup.services[{110, "udp"}] = "pop3";
    f.lookup.services[{80, "tcp"}] = "www";
    ScriptedAgent agent;
    NetstatSource source(f.Env(Loader(agent.EntryPoints())));
    struct Case {
        int port;
        const char* protocol;
        const char* text;
    };
    // The service lookup is asked first, so port 80 over TCP is "www" and not a built-in name.
    // Port 110 over TCP is unknown to it and falls back to "mail". UDP has no built-in names, so
    // 21 and 80 stay decimal there. The ends of the range, 0 and 65535, are plain numbers too.
    const Case cases[] = {
        {22, "tcp", "ssh"},    {80, "tcp", "www"},    {110, "tcp", "mail"}, {21, "tcp", "ftp"},
        {23, "tcp", "telnet"}, {25, "tcp", "smtp"},   {21, "udp", "21"},    {80, "udp", "80"},
        {110, "udp", "pop3"},  {8080, "tcp", "8080"}, {0, "tcp", "0"},      {65535, "udp", "65535"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source.FormatPort(c.port, c.protocol), c.text) << c.port << "/" << c.protocol;
    }
}

TEST(Netstat, StateNames) {
    // The valid states are 1 to 11. The values just outside, 0 and 12, and a negative one must
    // give the placeholder and not read beyond the table of names.
    const std::pair<int, const char*> cases[] = {
        {1, "CLOSED"},      {2, "LISTENING"}, {3, "SYN_SENT"},   {4, "SEN_RECEIVED"},
        {5, "ESTABLISHED"}, {6, "FIN_WAIT"},  {7, "FIN_WAIT2"},  {8, "CLOSE_WAIT"},
        {9, "LAST_ACK"},    {10, "CLOSING"},  {11, "TIME_WAIT"}, {12, "???"},
        {0, "???"},         {-1, "???"},
    };
    for (auto [state, name] : cases) EXPECT_STREQ(TcpStateName(state), name) << state;
}

TEST(Netstat, SystemLookupAsksTheServiceDatabaseInNetworkOrder) {
    SystemNameLookup lookup;
    // Zeroed and offered with one byte less than its size, so the name is terminated even if
    // gethostname has to cut it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(lookup.LocalHostName(), host);
    std::string name;
    if (!lookup.ServiceName(25, "tcp", &name)) GTEST_SKIP() << "no service database";
    EXPECT_EQ(name, "smtp");
    // 70000 does not fit a port. Cut to 16 bits it would become 4464 and might find the service of
    // another port, so it has to be refused as it is.
    EXPECT_FALSE(lookup.ServiceName(70000, "tcp", &name));
    EXPECT_FALSE(lookup.ServiceName(25, "sctp", &name));

    // The kept copy answers as the database's own look-up by port does: the
    // well-known ports, and some above them.
    std::vector<int> ports;
    for (int port = 0; port <= 1100; ++port) ports.push_back(port);
    for (int port : {1433, 3306, 5353, 8080, 60000, 65535}) ports.push_back(port);
    int named = 0;
    for (int port : ports) {
        for (const char* protocol : {"tcp", "udp"}) {
            servent entry{};
            servent* result = nullptr;
            // The strings that the entry points to are stored in this buffer, so s_name is valid
            // only while the buffer lives and until it is filled again.
            char buffer[4096];
            // A port counts as known only if the call returns zero and also sets the result. The
            // database expects the port in network byte order, which is where htons comes in.
            const bool known = getservbyport_r(htons(static_cast<std::uint16_t>(port)), protocol,
                                               &entry, buffer, sizeof buffer, &result) == 0 &&
                               result != nullptr;
            std::string cached;
            // Compares the misses as well as the hits: the kept copy must not name a port that the
            // database does not know.
            ASSERT_EQ(lookup.ServiceName(port, protocol, &cached), known) << port << protocol;
            if (known) {
                EXPECT_EQ(cached, result->s_name) << port << protocol;
                ++named;
            }
        }
    }
    // Without a lower limit the loop would also pass if hardly any port had a name and there was
    // nothing to compare.
    EXPECT_GT(named, 50);
}

// Sockets this test opens on loopback appear through the built-in agent.
class LoopbackSockets : public ::testing::Test {
  protected:
    // Reads back the port that the kernel chose. The plain IPv4 structure is enough here, because
    // Open creates no other kind of socket.
    static int Port(int fd) {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        return ntohs(a.sin_port);
    }
    // Port 0 asks the kernel for a free port at bind, which lets the test run beside other
    // programs.
    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // The descriptor is recorded at once, so TearDown closes it even when an assertion ends the
    // test early.
    int Open(int type) {
        int fd = socket(AF_INET, type, 0);
        fds_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : fds_) close(fd);
    }
    std::vector<int> fds_;
};

TEST_F(LoopbackSockets, ListeningEstablishedAndUdpSocketsAppear) {
    int listener = Open(SOCK_STREAM);
    // bind does not write the chosen port back into the address, so the same value serves three
    // sockets and each gets a port of its own.
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const int listenPort = Port(listener);

    int open = Open(SOCK_STREAM);
    sockaddr_in everywhere = Loopback(0);
    // The second listener differs from the first in nothing but the address, which is what the two
    // marks in the expected rows depend on.
    everywhere.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(open, reinterpret_cast<sockaddr*>(&everywhere), sizeof everywhere), 0);
    ASSERT_EQ(listen(open, 1), 0);
    const int openPort = Port(open);

    int server = Open(SOCK_STREAM);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(server, 1), 0);
    const int serverPort = Port(server);
    int client = Open(SOCK_STREAM);
    sockaddr_in to = Loopback(serverPort);
    // Succeeds before accept is called, because the kernel completes the handshake for the
    // listening socket. The client also gets its own port here, so it is read afterwards.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    int accepted = accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // accept makes a new descriptor outside Open, so it has to be added by hand to be closed.
    fds_.push_back(accepted);
    const int clientPort = Port(client);

    int udp = Open(SOCK_DGRAM);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    const int udpPort = Port(udp);

    // The built-in agent over the real /proc, through the default loader.
    RecordingPrompter prompter;
    // A fixed lookup keeps the texts predictable: the service database of the machine might have a
    // name for one of the ports chosen by the kernel.
    FixedLookup lookup;
    NetstatEnvironment env;
    env.prompter = &prompter;
    env.lookup = &lookup;
    NetstatSource source(env);
    ASSERT_TRUE(source.IsReady());
    RecordingSink sink;
    source.RunRefresh(sink);

    // Searches for one complete row instead of comparing the whole list, since the machine may
    // have other sockets open at the same time.
    auto has = [&](std::vector<std::string> row) {
        const auto all = Texts(sink);
        return std::find(all.begin(), all.end(), row) != all.end();
    };
    auto p = [](int port) { return std::to_string(port); };
    // A listener on the loopback address and one on every address look different.
    EXPECT_TRUE(has(
        {"TCP", "testhost:" + p(listenPort) + " (this computer only)", "0.0.0.0:0", "LISTENING"}));
    EXPECT_TRUE(
        has({"TCP", "testhost:" + p(openPort) + " (all addresses)", "0.0.0.0:0", "LISTENING"}));
    // Both ends of the connection are on this machine, so it shows up as two rows with the ports
    // exchanged. The local side has the name of the computer, the far side "localhost".
    EXPECT_TRUE(
        has({"TCP", "testhost:" + p(clientPort), "localhost:" + p(serverPort), "ESTABLISHED"}));
    EXPECT_TRUE(
        has({"TCP", "testhost:" + p(serverPort), "localhost:" + p(clientPort), "ESTABLISHED"}));
    EXPECT_TRUE(
        has({"UDP", "testhost:" + p(udpPort) + " (this computer only)", "*.*.*.*", "LISTENING"}));
    // TCP rows come before UDP rows.
    auto firstUdp = std::find_if(sink.rows.begin(), sink.rows.end(),
                                 [](const NetstatRow& r) { return r.protocol == "UDP"; });
    // From the first UDP row on, no other protocol may follow. The range is not empty, as the UDP
    // socket above has to be in the list.
    EXPECT_TRUE(std::all_of(firstUdp, sink.rows.end(),
                            [](const NetstatRow& r) { return r.protocol == "UDP"; }));
    EXPECT_TRUE(prompter.Messages().empty());
}

}  // namespace
}  // namespace vellox
