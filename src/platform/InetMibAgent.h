#pragma once
// The built-in connection-table agent. It answers GET and GETNEXT requests,
// in object-identifier order, over the IPv4-only MIB-II tcpConnTable and
// udpTable (/proc/net/tcp, /proc/net/udp) and the address-family-independent
// tcpConnectionTable, tcpListenerTable (RFC 4022) and udpEndpointTable
// (RFC 4113), which add /proc/net/tcp6 and /proc/net/udp6 and the owning
// process of each socket, through the two entry points an extension agent
// has: an initialisation and a query.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IpAddress.h"
#include "platform/SocketOwners.h"

namespace vellox {

using Oid = std::vector<std::uint32_t>;

// Lexicographic order of object identifiers; a prefix comes first.
int CompareOid(const Oid& a, const Oid& b);

enum class SnmpSyntax { Null, Integer, IpAddress, Counter, Unsigned, EndOfMibView };

struct SnmpValue {
    SnmpSyntax syntax = SnmpSyntax::Null;
    std::int64_t number = 0;                // Integer, Counter, Unsigned
    std::array<std::uint8_t, 4> address{};  // IpAddress, octets in network order
};

struct SnmpVarBind {
    Oid name;
    SnmpValue value;
};
using SnmpVarBindList = std::vector<SnmpVarBind>;

inline constexpr int kSnmpRequestGet = 160;
inline constexpr int kSnmpRequestGetNext = 161;
inline constexpr int kSnmpErrorNone = 0;
inline constexpr int kSnmpErrorNoSuchName = 2;
inline constexpr int kSnmpErrorGeneral = 5;

// MIB-II tcpConnState values.
enum TcpConnState : int {
    kTcpClosed = 1,
    kTcpListen = 2,
    kTcpSynSent = 3,
    kTcpSynReceived = 4,
    kTcpEstablished = 5,
    kTcpFinWait1 = 6,
    kTcpFinWait2 = 7,
    kTcpCloseWait = 8,
    kTcpLastAck = 9,
    kTcpClosing = 10,
    kTcpTimeWait = 11,
};

// Linux's TCP state numbers (the "st" column) onto MIB-II; 0 for a state
// MIB-II has no name for.
int MibStateFromLinux(int linuxState);

// InetAddressType values of the address-family-independent tables.
inline constexpr std::uint32_t kInetAddressUnknown = 0;
inline constexpr std::uint32_t kInetAddressIpv4 = 1;
inline constexpr std::uint32_t kInetAddressIpv6 = 2;

// One line of /proc/net/{tcp,udp} (IPv4) or /proc/net/{tcp6,udp6} (IPv6; an
// IPv4-mapped address stays an IPv6 address here, as the kernel keeps it).
struct ProcNetSocket {
    IpAddress localAddress;
    std::uint16_t localPort = 0;
    IpAddress remoteAddress;
    std::uint16_t remotePort = 0;
    int linuxState = 0;
    std::uint64_t inode = 0;  // 0 when the line has none (a time-wait socket)
};

// Parses the text of one of those files: the header line and any malformed
// or truncated line are skipped.
std::vector<ProcNetSocket> ParseProcNetSockets(std::string_view text);

// The counters of /proc/net/snmp ("Tcp: ..." and "Udp: ..." line pairs) by
// "Group.Name"; unknown names read as 0.
struct ProcNetCounters {
    std::int64_t Get(std::string_view group, std::string_view name) const;
    std::vector<std::pair<std::string, std::int64_t>> values;
};
ProcNetCounters ParseProcNetSnmp(std::string_view text);

class InetMibAgent {
  public:
    // `procRoot` is the folder that stands for /proc; owners are looked for
    // among the processes the program's effective user may inspect.
    explicit InetMibAgent(std::string procRoot = "/proc");
    // The same for another viewer, with a clock in milliseconds for the reuse
    // of the owner scan.
    InetMibAgent(std::string procRoot, uid_t viewerUid, std::function<std::uint64_t()> clockMs);

    // Accepts any time reference; there is no trap and the view is mib-2.
    bool SnmpExtensionInit(std::uint32_t timeZeroReference, int* trapEvent, Oid* supportedView);

    // GET and GETNEXT over the agent's view. False when a table file cannot be
    // read or the request type is not one of the two. Past the end of the view
    // a binding keeps its name, gets an end-of-view value and error 2.
    bool SnmpExtensionQuery(int requestType, SnmpVarBindList* bindings, int* errorStatus,
                            int* errorIndex);

  private:
    struct Object {
        Oid name;
        SnmpValue value;
    };
    struct TableRow;
    enum class Content {
        TcpConnTable,
        TcpScalars,
        TcpConnectionTable,
        TcpListenerTable,
        UdpScalars,
        UdpTable,
        UdpEndpointTable
    };
    // A stretch of the view [head's table .. end), in identifier order.
    struct Segment {
        Content content;
        Oid head;  // a name at or before this starts a walk of the table again
        Oid end;
        std::vector<Object> objects;
        bool loaded = false;
        std::size_t cursor = 0;  // the object last answered, for the next GETNEXT
    };
    static std::vector<Object> BuildTable(const Oid& entry, std::uint32_t firstColumn,
                                          std::vector<TableRow> rows);
    bool Load(Segment* segment);
    bool ReadSocketFiles(bool tcp, bool withIpv6, std::vector<ProcNetSocket>* sockets);
    const SocketOwners& Owners(bool fresh);
    // The first object after `name` (GETNEXT) or equal to it (GET); null at the end.
    const Object* Find(const Oid& name, bool exact, bool* failed);

    std::string procRoot_;
    uid_t viewerUid_;
    std::function<std::uint64_t()> clockMs_;
    std::mutex mutex_;
    std::vector<Segment> segments_;
    SocketOwners owners_;
    bool ownersScanned_ = false;
    std::uint64_t ownersScannedAt_ = 0;
};

// The entry points of a loaded agent.
using SnmpExtensionInitProc = std::function<bool(std::uint32_t, int*, Oid*)>;
using SnmpExtensionQueryProc = std::function<bool(int, SnmpVarBindList*, int*, int*)>;

struct AgentEntryPoints {
    SnmpExtensionInitProc init;
    SnmpExtensionQueryProc query;
};

// Binds the entry points to one agent object.
AgentEntryPoints MakeAgentEntryPoints(std::shared_ptr<InetMibAgent> agent);

// The agent module name the connection table asks for.
inline constexpr char kInetMibModuleName[] = "inetmib1.dll";

// Finds an agent by module name: kInetMibModuleName is the built-in agent
// over /proc. Returns 0, or ENOENT for a name no agent has.
int LoadAgentModule(const std::string& moduleName, AgentEntryPoints* entryPoints);

}  // namespace vellox
