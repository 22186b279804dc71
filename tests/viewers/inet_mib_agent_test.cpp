// The connection-table agent over fixture /proc trees.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/viewers_fakes.h"
#include "platform/InetMibAgent.h"

namespace vellox {
namespace {

// Points InetMibAgent at directory trees laid out like /proc, sends it GET and GETNEXT requests
// through SnmpExtensionQuery and compares names, types and values. The binding list is input and
// output at once: GETNEXT overwrites the name with the following one, so passing the same list
// again continues the walk. The agent keeps table data between requests, and some tests change the
// files in mid-walk to pin down when it reads them again. The last tests check the line parser,
// the link parser, the state mapping and the module lookup without a tree.
const std::string kFixture = std::string(VELLOX_SOURCE_DIR) + "/tests/fixtures/viewers/procnet";

// Walks the whole view from `start`, as one-binding GETNEXT requests, until
// the agent reports the end.
std::vector<SnmpVarBind> WalkAll(InetMibAgent& agent, Oid start) {
    std::vector<SnmpVarBind> seen;
    SnmpVarBindList list(1);
    list[0].name = std::move(start);
    // The bound ends the loop even if the agent keeps returning the same name. The fixture's full
    // walk has 49 objects, well below it.
    for (int i = 0; i < 200; ++i) {
        // -1 is no SNMP status, so a query that leaves these outputs untouched fails the checks
        // below.
        int status = -1, index = -1;
        EXPECT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, &status, &index));
        if (list[0].value.syntax == SnmpSyntax::EndOfMibView) {
            EXPECT_EQ(status, kSnmpErrorNoSuchName);
            // Binding positions are counted from 1, so this names the first and sole binding.
            EXPECT_EQ(index, 1);
            break;
        }
        EXPECT_EQ(status, kSnmpErrorNone);
        // Stores a copy; the name left in the list is the starting point of the next request.
        seen.push_back(list[0]);
    }
    return seen;
}

TEST(InetMibAgent, WalksBothTablesInIdentifierOrder) {
    InetMibAgent agent(kFixture);
    // The start is the bare prefix of the TCP group. The walk does not stop at the end of that
    // group but runs on through the UDP group to the end of the view.
    std::vector<SnmpVarBind> seen = WalkAll(agent, {1, 3, 6, 1, 2, 1, 6});

    // Index order of the five good TCP lines (the file lists them shuffled).
    const std::vector<Oid> tcpIndex = {
        {0, 0, 0, 0, 80, 0, 0, 0, 0, 0},           {10, 0, 0, 5, 22, 10, 0, 0, 9, 51000},
        {10, 0, 0, 5, 110, 192, 168, 1, 2, 1025},  {127, 0, 0, 1, 5000, 127, 0, 0, 1, 40000},
        {127, 0, 0, 1, 40000, 127, 0, 0, 1, 5000},
    };
    const std::vector<Oid> udpIndex = {{0, 0, 0, 0, 21}, {0, 0, 0, 0, 68}, {127, 0, 0, 1, 53}};
    std::vector<Oid> expected;
    // The column stands before the row index in a name, so identifier order gives all rows of
    // column 1 before the first row of column 2.
    for (std::uint32_t column = 1; column <= 5; ++column) {
        for (const Oid& index : tcpIndex) {
            Oid name = {1, 3, 6, 1, 2, 1, 6, 13, 1, column};
            name.insert(name.end(), index.begin(), index.end());
            expected.push_back(name);
        }
    }
    // Names compare number by number, so the scalars 14 and 15 fall between table 13 and table 19.
    expected.push_back({1, 3, 6, 1, 2, 1, 6, 14, 0});
    expected.push_back({1, 3, 6, 1, 2, 1, 6, 15, 0});
    // tcpConnectionTable: the connections without the listener, by typed
    // index (type 1, length 4), state then process.
    const std::vector<Oid> connectionIndex = {
        {1, 4, 10, 0, 0, 5, 22, 1, 4, 10, 0, 0, 9, 51000},
        {1, 4, 10, 0, 0, 5, 110, 1, 4, 192, 168, 1, 2, 1025},
        {1, 4, 127, 0, 0, 1, 5000, 1, 4, 127, 0, 0, 1, 40000},
        {1, 4, 127, 0, 0, 1, 40000, 1, 4, 127, 0, 0, 1, 5000},
    };
    for (std::uint32_t column = 7; column <= 8; ++column) {
        for (const Oid& index : connectionIndex) {
            Oid name = {1, 3, 6, 1, 2, 1, 6, 19, 1, column};
            name.insert(name.end(), index.begin(), index.end());
            expected.push_back(name);
        }
    }
    expected.push_back({1, 3, 6, 1, 2, 1, 6, 20, 1, 4, 1, 4, 0, 0, 0, 0, 80});
    for (const Oid& scalar : std::vector<Oid>{{1, 3, 6, 1, 2, 1, 7, 1, 0},
                                              {1, 3, 6, 1, 2, 1, 7, 2, 0},
                                              {1, 3, 6, 1, 2, 1, 7, 3, 0},
                                              {1, 3, 6, 1, 2, 1, 7, 4, 0}}) {
        expected.push_back(scalar);
    }
    for (std::uint32_t column = 1; column <= 2; ++column) {
        for (const Oid& index : udpIndex) {
            Oid name = {1, 3, 6, 1, 2, 1, 7, 5, 1, column};
            name.insert(name.end(), index.begin(), index.end());
            expected.push_back(name);
        }
    }
    // udpEndpointTable: unconnected sockets have an unknown, empty remote
    // address, port 0 and instance 1.
    for (const Oid& index : udpIndex) {
        // The 8 is the column, and 1, 4 are the type and length of the local address. After
        // address and port come type 0, length 0, port 0 and instance 1.
        Oid name = {1, 3, 6, 1, 2, 1, 7, 7, 1, 8, 1, 4};
        name.insert(name.end(), index.begin(), index.end());
        name.insert(name.end(), {0, 0, 0, 1});
        expected.push_back(name);
    }
    std::vector<Oid> names;
    for (const SnmpVarBind& b : seen) names.push_back(b.name);
    EXPECT_EQ(names, expected);
    // Stops the test here on a short walk, because the checks below index into seen as far as 45.
    ASSERT_EQ(seen.size(), expected.size());

    // States, mapped onto MIB-II: listen, time-wait, last-ack, established x2.
    const std::vector<std::int64_t> states = {2, 11, 9, 5, 5};
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(seen[i].value.syntax, SnmpSyntax::Integer);
        EXPECT_EQ(seen[i].value.number, states[i]) << i;
    }
    // Column 2 of the second row: 10.0.0.5 as an address value.
    EXPECT_EQ(seen[6].value.syntax, SnmpSyntax::IpAddress);
    // A table cell sits at (column - 1) * 5 + row - 1: row 2 of column 2 is at 5 + 1 = 6, and row
    // 3 of column 5 at 20 + 2 = 22.
    EXPECT_EQ(seen[6].value.address, (std::array<std::uint8_t, 4>{10, 0, 0, 5}));
    // Column 5 of the third row: remote port 1025.
    EXPECT_EQ(seen[22].value.number, 1025);
    // The counters between the tables come from net/snmp.
    EXPECT_EQ(seen[25].value.syntax, SnmpSyntax::Counter);
    EXPECT_EQ(seen[25].value.number, 7);   // Tcp InErrs
    // Position 36 is the first UDP scalar: 25 table cells, 2 scalars, 8 connection cells and 1
    // listener come before it.
    EXPECT_EQ(seen[37].value.number, 11);  // Udp NoPorts
    // The connection state of 10.0.0.5:110 and its process (none here).
    EXPECT_EQ(seen[28].value.number, 9);
    // The connection cells begin at 27 with four rows to a column, so column 8 begins at 31 and
    // its second row is 32.
    EXPECT_EQ(seen[32].value.syntax, SnmpSyntax::Unsigned);
    // Last udpTable object: port 53 of 127.0.0.1.
    EXPECT_EQ(seen[45].value.number, 53);
}

// Uses EXPECT throughout, since the ASSERT macros need a function that returns void. After a
// failed query the binding is still returned and the caller's own check runs too.
SnmpVarBind Get(InetMibAgent& agent, Oid name) {
    SnmpVarBindList list(1);
    list[0].name = std::move(name);
    int status = -1, index = -1;
    EXPECT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGet, &list, &status, &index));
    EXPECT_EQ(status, kSnmpErrorNone);
    return list[0];
}

// Takes the prefix by value, so the shared constants stay unchanged and calls can be nested: table
// and column first, then the local end, then the remote end.
Oid Name(Oid prefix, const Oid& index) {
    prefix.insert(prefix.end(), index.begin(), index.end());
    return prefix;
}

// The tree of viewer_test::WriteDualStackTree, seen by user 1000.
class DualStackTree : public ::testing::Test {
  protected:
    void SetUp() override { viewer_test::WriteDualStackTree(dir_.Path()); }
    viewer_test::TempDir dir_;
    // Milliseconds. The agent reads it through a lambda, so adding to it is all a test needs to
    // let time pass.
    std::uint64_t now_ = 5000;
};

TEST_F(DualStackTree, NewerTablesCarryIpv6RowsAndOwners) {
    InetMibAgent agent(dir_.Path().string(), 1000, [this] { return now_; });
    const Oid connection = {1, 3, 6, 1, 2, 1, 6, 19, 1};
    const Oid listener = {1, 3, 6, 1, 2, 1, 6, 20, 1, 4};
    const Oid endpoint = {1, 3, 6, 1, 2, 1, 7, 7, 1, 8};
    // An address in an index is written as type, length and bytes: 2, 16 and then the sixteen
    // bytes of 2001:db8::1.
    const Oid v6a = {2, 16, 0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Oid v6b = {2, 16, 0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    // An IPv4-mapped address keeps type 2 and all sixteen bytes here; it is not shortened to type
    // 1.
    const Oid mapped = {2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    const Oid loopback6 = {2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

    // IPv4 listener and connection, in the family-independent form.
    EXPECT_EQ(Get(agent, Name(listener, {1, 4, 127, 0, 0, 1, 5000})).value.number, 100);
    const Oid v4Connection = {1, 4, 127, 0, 0, 1, 5000, 1, 4, 127, 0, 0, 1, 40000};
    // Column 7 holds the state, where 5 is established, and column 8 the process number.
    EXPECT_EQ(Get(agent, Name(Name(connection, {7}), v4Connection)).value.number, 5);
    EXPECT_EQ(Get(agent, Name(Name(connection, {8}), v4Connection)).value.number, 120);
    // The dual-stack listener and its mapped client.
    EXPECT_EQ(
        Get(agent, Name(listener, {2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8080}))
            .value.number,
        100);
    Oid mappedConnection = Name(Name(mapped, {8080}), Name(mapped, {40960}));
    EXPECT_EQ(Get(agent, Name(Name(connection, {8}), mappedConnection)).value.number, 120);
    // Another user's socket, and a time-wait socket without an inode.
    Oid foreign = Name(Name(v6a, {80}), Name(v6b, {50000}));
    EXPECT_EQ(Get(agent, Name(Name(connection, {7}), foreign)).value.number, 5);
    // The row and its state are there for a socket of another user, but its process reads as 0.
    EXPECT_EQ(Get(agent, Name(Name(connection, {8}), foreign)).value.number, 0);
    Oid closing = Name(Name(v6a, {80}), Name(v6b, {50001}));
    EXPECT_EQ(Get(agent, Name(Name(connection, {7}), closing)).value.number, 11);
    EXPECT_EQ(Get(agent, Name(Name(connection, {8}), closing)).value.number, 0);

    // Two UDP sockets on one port are instances 1 and 2; a connected one has
    // its remote end in the index.
    EXPECT_EQ(Get(agent, Name(endpoint, {1, 4, 0, 0, 0, 0, 5353, 0, 0, 0, 1})).value.number, 0);
    EXPECT_EQ(Get(agent, Name(endpoint, {1, 4, 0, 0, 0, 0, 5353, 0, 0, 0, 2})).value.number, 250);
    EXPECT_EQ(Get(agent, Name(endpoint, Name(Name(loopback6, {53}), Name(loopback6, {5353, 1}))))
                  .value.syntax,
              SnmpSyntax::Unsigned);

    // The IPv4-only tables stay IPv4: the first udpTable row, then no more.
    SnmpVarBindList list(1);
    list[0].name = {1, 3, 6, 1, 2, 1, 7, 5, 1, 2};
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    EXPECT_EQ(list[0].name, (Oid{1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 0, 0, 0, 0, 5353}));
    // Continues from the name the previous call wrote. The tree's IPv6 UDP sockets must not show
    // up as further rows of this table.
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    // Element 6 is the UDP group and element 7 the table within it, so 7 means the walk has left
    // table 5.
    EXPECT_EQ(list[0].name[7], 7u);  // udpEndpointTable follows

    // A walk of the listeners shortly after uses the scan of the last
    // connection walk; a second later it scans again, and so does every
    // connection walk.
    std::filesystem::remove(dir_.Path() / "100" / "fd" / "3");
    // From here on neither the listener nor the mapped connection has a holder in the tree. A
    // process number that still appears must come from an earlier scan.
    std::filesystem::remove(dir_.Path() / "120" / "fd" / "4");
    list[0].name = listener;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    EXPECT_EQ(list[0].value.number, 100);
    // The clock goes from 5000 to 5999, less than a second after the first scan, yet the
    // connection walk below scans again.
    now_ += 999;
    list[0].name = connection;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    list[0].name = Name(Name(connection, {8}), mappedConnection);
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGet, &list, nullptr, nullptr));
    EXPECT_EQ(list[0].value.number, 0);
    list[0].name = listener;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    // The listeners now share the scan made at 5999, in which the link of process 100 is already
    // gone.
    EXPECT_EQ(list[0].value.number, 0);
    now_ += 999;
    // The new holder appears at 6998, which is 999 ms after the last scan, so the listener walk
    // below still reports 0.
    viewer_test::WriteHolder(dir_.Path(), 300, 1000, {"socket:[5001]"});
    list[0].name = listener;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    EXPECT_EQ(list[0].value.number, 0);
    // At 6999 the scan is exactly 1000 ms old. That is enough for a new one, which finds process
    // 300.
    now_ += 1;
    list[0].name = listener;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    EXPECT_EQ(list[0].value.number, 300);
}

TEST(InetMibAgent, MissingIpv6FilesAreEmptyTables) {
    viewer_test::TempDir dir;
    viewer_test::WriteFile(dir.Path() / "net" / "tcp",
                           "header\n   0: 00000000:0050 00000000:0000 0A 0:0 0:0 0 0 0 11\n");
    // The IPv4 UDP file has to exist even without sockets, because the walk runs on into the UDP
    // tables and a missing one would fail the query.
    viewer_test::WriteFile(dir.Path() / "net" / "udp", "header\n");
    InetMibAgent agent(dir.Path().string());
    std::vector<SnmpVarBind> seen = WalkAll(agent, {1, 3, 6, 1, 2, 1, 6, 19});
    ASSERT_FALSE(seen.empty());
    // State 0A is a listener, so the connection table has no row and the walk goes straight to
    // table 20.
    EXPECT_EQ(seen[0].name, (Oid{1, 3, 6, 1, 2, 1, 6, 20, 1, 4, 1, 4, 0, 0, 0, 0, 80}));
}

TEST(InetMibAgent, EndOfViewKeepsTheName) {
    InetMibAgent agent(kFixture);
    SnmpVarBindList list(1);
    const Oid last = {1, 3, 6, 1, 2, 1, 7, 7, 1, 8, 1, 4, 127, 0, 0, 1, 53, 0, 0, 0, 1};
    list[0].name = last;
    int status = 0, index = 0;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, &status, &index));
    EXPECT_EQ(list[0].name, last);
    EXPECT_EQ(list[0].value.syntax, SnmpSyntax::EndOfMibView);
    EXPECT_EQ(status, kSnmpErrorNoSuchName);
}

TEST(InetMibAgent, GetFindsOnlyExactNames) {
    InetMibAgent agent(kFixture);
    SnmpVarBindList list(2);
    list[0].name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 3, 0, 0, 0, 0, 80, 0, 0, 0, 0, 0};
    // Differs from the first name in the port alone, and no socket has port 81.
    list[1].name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 3, 0, 0, 0, 0, 81, 0, 0, 0, 0, 0};
    int status = 0, index = 0;
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGet, &list, &status, &index));
    // The first binding gets its value although the second fails. The status covers the whole
    // request and the index says which binding failed.
    EXPECT_EQ(list[0].value.number, 80);
    EXPECT_EQ(status, kSnmpErrorNoSuchName);
    EXPECT_EQ(index, 2);
}

TEST(InetMibAgent, FailedReadsAndUnknownRequestsReturnFalse) {
    viewer_test::TempDir dir;
    // Only the TCP file: the TCP walk works, the UDP table fails.
    viewer_test::WriteFile(dir.Path() / "net" / "tcp",
                           "  sl  local_address rem_address   st\n"
                           "   0: 00000000:0050 00000000:0000 0A 0\n");
    InetMibAgent agent(dir.Path().string());
    SnmpVarBindList list(1);
    int status = 0, index = 0;
    list[0].name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
    EXPECT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, &status, &index));
    // 10 numbers for table and column, then 4 + 1 for the local and 4 + 1 for the remote address
    // and port.
    EXPECT_EQ(list[0].name.size(), 20u);
    list[0].name = {1, 3, 6, 1, 2, 1, 7, 5, 1, 1};
    EXPECT_FALSE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, &status, &index));
    EXPECT_EQ(status, kSnmpErrorGeneral);
    // This name was answered by a GETNEXT above, so it is the request type that causes the
    // refusal.
    list[0].name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
    EXPECT_FALSE(agent.SnmpExtensionQuery(163, &list, &status, &index));  // SET

    // With a root directory that does not exist, even the TCP table cannot be read.
    InetMibAgent nothing((dir.Path() / "missing").string());
    EXPECT_FALSE(nothing.SnmpExtensionQuery(kSnmpRequestGetNext, &list, &status, &index));
}

TEST(InetMibAgent, NewWalkSeesTheCurrentTable) {
    viewer_test::TempDir dir;
    const auto tcp = dir.Path() / "net" / "tcp";
    viewer_test::WriteFile(tcp, "header\n   0: 00000000:0050 00000000:0000 0A\n");
    InetMibAgent agent(dir.Path().string());
    SnmpVarBindList list(1);
    list[0].name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    // Elements 0 to 9 are table and column and 10 to 13 the local address, so element 14 is the
    // local port: 0050 in hex is 80.
    EXPECT_EQ(list[0].name[14], 80u);
    viewer_test::WriteFile(tcp, "header\n   0: 00000000:0016 00000000:0000 0A\n");
    // Mid-walk the snapshot holds...
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    // The table has one row, so the next object is the same row in column 2, still with port 80
    // although the file now says 22.
    EXPECT_EQ(list[0].name[9], 2u);
    EXPECT_EQ(list[0].name[14], 80u);
    // ...and a walk from the start reads the file again.
    list[0].name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
    ASSERT_TRUE(agent.SnmpExtensionQuery(kSnmpRequestGetNext, &list, nullptr, nullptr));
    EXPECT_EQ(list[0].name[14], 22u);
}

TEST(InetMibAgent, ParsesGoodLinesAndSkipsBadOnes) {
    struct Case {
        const char* line;
        bool good;
    };
    const Case cases[] = {
        {"   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 1", true},
        {"   1: 0100007F:0277 00000000:0000 0A", true},
        {"  sl  local_address rem_address   st tx_queue", false},
        {"   2: 0100007F:0277 00000000:0000", false},  // no state
        {"   3: 0100007F 00000000:0000 0A", false},    // no port
        {"   4: 00000000000000000000000000000000:0016 00000000000000000000000000000000:0000 0A",
         true},                                                                 // an IPv6 line
        {"   4: 000000000000000000000000000000:0016 00000000:0000 0A", false},  // 30 digits
        {"   5: 0100007F:12345 00000000:0000 0A", false},  // port of five digits
        {"   6: 0100007F:0277 00000000:0000 1FF", false},  // state of three digits
        {"   7: 0100007G:0277 00000000:0000 0A", false},
        {"0100007F:0277 00000000:0000 0A 1", false},  // no slot number
        {"", false},
    };
    for (const Case& c : cases) {
        // Each line is parsed alone, so the result is one socket or none. A bad line is skipped
        // without an error.
        EXPECT_EQ(ParseProcNetSockets(c.line).size(), c.good ? 1u : 0u) << c.line;
    }
    std::vector<ProcNetSocket> one = ParseProcNetSockets("   0: 0500000A:006E 0201A8C0:0401 09");
    ASSERT_EQ(one.size(), 1u);
    // The kernel prints the address as a 32-bit number in host order, so on a little-endian
    // machine 0500000A reads backwards as 10, 0, 0, 5. The port is plain hex: 006E is 110.
    EXPECT_EQ(one[0].localAddress, *IpAddress::Parse("10.0.0.5"));
    EXPECT_EQ(one[0].remoteAddress, *IpAddress::Parse("192.168.1.2"));
    EXPECT_EQ(one[0].localPort, 110);
    EXPECT_EQ(one[0].remotePort, 1025);
    // The parser keeps the kernel's own state number; MibStateFromLinux translates it in a
    // separate step.
    EXPECT_EQ(one[0].linuxState, 9);
    // A line that ends after the state is accepted, with 0 for the inode it does not have.
    EXPECT_EQ(one[0].inode, 0u);

    // IPv6: four 32-bit words, each printed in host order; the inode is the
    // tenth field.
    std::vector<ProcNetSocket> six = ParseProcNetSockets(
        "   0: B80D0120000000000000000001000000:0050 0000000000000000FFFF00000100007F:C350 01 "
        "00000000:00000000 00:00000000 00000000  1000        0 48213 1 0000000000000000 20 4 "
        "30 10 -1");
    ASSERT_EQ(six.size(), 1u);
    // The bytes are reversed within each word, not across the address: B80D0120 becomes 20 01 0D
    // B8, and 01000000 becomes 00 00 00 01.
    EXPECT_EQ(six[0].localAddress, *IpAddress::Parse("2001:db8::1"));
    EXPECT_EQ(six[0].remoteAddress, *IpAddress::Parse("::ffff:127.0.0.1"));
    EXPECT_TRUE(six[0].remoteAddress.IsV6());  // mapped addresses stay as the kernel keeps them
    EXPECT_EQ(six[0].localPort, 80);
    EXPECT_EQ(six[0].remotePort, 50000);
    EXPECT_EQ(six[0].inode, 48213u);
}

TEST(InetMibAgent, SocketInodesOfDescriptorLinks) {
    // 0 stands for a link that names no socket. The largest 64-bit number is still read in full,
    // while twenty nines overflow and give 0 instead of a wrapped value.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"socket:[12345]", 12345}, {"socket:[18446744073709551615]", 18446744073709551615u},
        {"socket:[]", 0},          {"socket:[12a]", 0},
        {"socket:[12", 0},         {"pipe:[12345]", 0},
        {"/tmp/socket:[1]", 0},    {"socket:[99999999999999999999]", 0},
    };
    for (auto [target, inode] : cases) EXPECT_EQ(SocketInodeOfLink(target), inode) << target;
}

TEST(InetMibAgent, MapsLinuxStatesOntoMibTwo) {
    // 3 and 12 both become 4, and numbers outside 1 to 12 become 0.
    const std::pair<int, int> cases[] = {{1, 5},   {2, 3},  {3, 4}, {4, 6},  {5, 7},
                                         {6, 11},  {7, 1},  {8, 8}, {9, 9},  {10, 2},
                                         {11, 10}, {12, 4}, {0, 0}, {13, 0}, {255, 0}};
    for (auto [linux, mib] : cases) EXPECT_EQ(MibStateFromLinux(linux), mib) << linux;
}

TEST(InetMibAgent, BuiltInModuleIsFoundByName) {
    AgentEntryPoints points;
    EXPECT_EQ(LoadAgentModule("snmpapi.dll", &points), ENOENT);
    // A failed lookup leaves the entry points empty.
    EXPECT_FALSE(points.query);
    ASSERT_EQ(LoadAgentModule(kInetMibModuleName, &points), 0);
    Oid view;
    EXPECT_TRUE(points.init(0, nullptr, &view));
    // The view is the common parent of the TCP group (6) and the UDP group (7).
    EXPECT_EQ(view, (Oid{1, 3, 6, 1, 2, 1}));
    ASSERT_TRUE(points.query);
}

}  // namespace
}  // namespace vellox
