#pragma once
// The walk of the agent's connection tables, column by column as GETNEXT
// returns a table, and the rows it gathers.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/InetMibAgent.h"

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

// The first column of each table's entry; a walk starts there.
extern const Oid kTcpConnStateOid;     // 1.3.6.1.2.1.6.13.1.1
extern const Oid kUdpLocalAddressOid;  // 1.3.6.1.2.1.7.5.1.1

// Walks from `start` with one-binding GETNEXT requests and gathers up to
// `columns` columns a row. False when a request fails; the walk is complete
// when a returned name has fewer than ten parts, or does not move forward.
bool WalkTable(const SnmpExtensionQueryProc& query, const Oid& start, int columns,
               std::vector<std::vector<SnmpValue>>* rows);

bool WalkTcpConnTable(const SnmpExtensionQueryProc& query, std::vector<TcpConnRow>* rows);
bool WalkUdpTable(const SnmpExtensionQueryProc& query, std::vector<UdpListenerRow>* rows);

// "LISTENING", "ESTABLISHED", ...; "???" for a value MIB-II has no name for.
const char* TcpStateName(int state);

}  // namespace vellox
