#pragma once
// The walks of the agent's connection tables, column by column as GETNEXT
// returns a table, and the rows they gather: the IPv4-only tcpConnTable and
// udpTable, and the address-family-independent tcpConnectionTable,
// tcpListenerTable and udpEndpointTable, whose rows are named by their index.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/InetMibAgent.h"
#include "platform/IpAddress.h"

namespace vellox {

using Ipv4Address = std::array<std::uint8_t, 4>;  // octets in network order

struct TcpConnRow {
    int state = 0;
    Ipv4Address localAddress{};
    int localPort = 0;
    Ipv4Address remoteAddress{};
    int remotePort = 0;
};

struct UdpListenerRow {
    Ipv4Address localAddress{};
    int localPort = 0;
};

// One end of a socket in the address-family-independent tables: the
// InetAddressType (0 unknown: any address of either family), the address and
// the port.
struct InetEndpoint {
    std::uint32_t type = kInetAddressUnknown;
    IpAddress address;
    int port = 0;
};

struct TcpConnectionRow {
    InetEndpoint local;
    InetEndpoint remote;
    int state = 0;
    std::uint32_t process = 0;  // 0: no owner the agent could see
};

struct TcpListenerRow {
    InetEndpoint local;
    std::uint32_t process = 0;
};

struct UdpEndpointRow {
    InetEndpoint local;
    InetEndpoint remote;  // unknown type and port 0: datagrams from anyone
    std::uint32_t instance = 0;
    std::uint32_t process = 0;
};

// The first column of each table's entry; a walk starts there.
extern const Oid kTcpConnStateOid;     // 1.3.6.1.2.1.6.13.1.1
extern const Oid kUdpLocalAddressOid;  // 1.3.6.1.2.1.7.5.1.1
// The first readable column of the newer tables.
extern const Oid kTcpConnectionStateOid;  // 1.3.6.1.2.1.6.19.1.7
extern const Oid kTcpListenerProcessOid;  // 1.3.6.1.2.1.6.20.1.4
extern const Oid kUdpEndpointProcessOid;  // 1.3.6.1.2.1.7.7.1.8

// Walks from `start` with one-binding GETNEXT requests and gathers up to
// `columns` columns a row. False when a request fails; the walk is complete
// when a returned name has fewer than ten parts, leaves the table, or does
// not move forward.
bool WalkTable(const SnmpExtensionQueryProc& query, const Oid& start, int columns,
               std::vector<std::vector<SnmpValue>>* rows);

bool WalkTcpConnTable(const SnmpExtensionQueryProc& query, std::vector<TcpConnRow>* rows);
bool WalkUdpTable(const SnmpExtensionQueryProc& query, std::vector<UdpListenerRow>* rows);

// The newer tables: a row is the index its objects carry, in walk order; an
// object whose index does not decode is left out.
bool WalkTcpConnectionTable(const SnmpExtensionQueryProc& query,
                            std::vector<TcpConnectionRow>* rows);
bool WalkTcpListenerTable(const SnmpExtensionQueryProc& query, std::vector<TcpListenerRow>* rows);
bool WalkUdpEndpointTable(const SnmpExtensionQueryProc& query, std::vector<UdpEndpointRow>* rows);

// Decodes an InetAddressType, InetAddress and port at `*pos` of an index and
// moves past them. False for a type this program cannot show, a length that
// does not fit the type, an octet or port out of range or a short index.
bool DecodeInetEndpoint(const Oid& index, std::size_t* pos, InetEndpoint* endpoint);

// "LISTENING", "ESTABLISHED", ...; "???" for a value MIB-II has no name for.
const char* TcpStateName(int state);

}  // namespace vellox
