#pragma once
// The sockets the Netstat page lists, gathered from the agent's walks: the
// IPv4 rows of tcpConnTable and udpTable in their walk order, each with the
// owner the newer tables give it, then the rows of the newer tables that the
// IPv4-only tables cannot hold (IPv6 sockets, and sockets that share their
// ends with another one).
#include <cstdint>
#include <vector>

#include "platform/InetMibAgent.h"
#include "platform/IpAddress.h"

namespace vellox {

struct NetstatEntry {
    int state = 0;  // MIB-II tcpConnState; UDP entries have none
    // An IPv4-mapped IPv6 address is the IPv4 address here; the unknown
    // (either-family) address is "::".
    IpAddress localAddress;
    int localPort = 0;
    IpAddress remoteAddress;
    int remotePort = 0;
    std::uint32_t process = 0;  // 0: the owner cannot be seen
};

// tcpConnTable, tcpConnectionTable and tcpListenerTable. False when any of
// the walks fails.
bool CollectTcpEntries(const SnmpExtensionQueryProc& query, std::vector<NetstatEntry>* entries);
// udpTable and udpEndpointTable. False when either walk fails.
bool CollectUdpEntries(const SnmpExtensionQueryProc& query, std::vector<NetstatEntry>* entries);

}  // namespace vellox
