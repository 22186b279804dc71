#pragma once
// The built-in connection-table agent. It answers GETNEXT requests over the
// MIB-II tcpConnTable and udpTable, in object-identifier order, from the
// kernel's /proc/net/tcp and /proc/net/udp, through the two entry points an
// extension agent has: an initialisation and a query.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vellox {

using Oid = std::vector<std::uint32_t>;

// Lexicographic order of object identifiers; a prefix comes first.
int CompareOid(const Oid& a, const Oid& b);

enum class SnmpSyntax { Null, Integer, IpAddress, Counter, EndOfMibView };

struct SnmpValue {
    SnmpSyntax syntax = SnmpSyntax::Null;
    std::int64_t number = 0;                // Integer, Counter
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

// One line of /proc/net/tcp or /proc/net/udp.
struct ProcNetSocket {
    std::array<std::uint8_t, 4> localAddress{};
    std::uint16_t localPort = 0;
    std::array<std::uint8_t, 4> remoteAddress{};
    std::uint16_t remotePort = 0;
    int linuxState = 0;
};

// Parses the text of /proc/net/tcp or /proc/net/udp: the header line and any
// malformed or truncated line are skipped.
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
    // `procRoot` is the folder that stands for /proc.
    explicit InetMibAgent(std::string procRoot = "/proc");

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
    static std::vector<Object> BuildTable(const Oid& entry, std::vector<TableRow> rows);
    bool LoadTable(bool tcp);
    void LoadCounters();
    // The first object after `name` (GETNEXT) or equal to it (GET); null at the end.
    const Object* Find(const Oid& name, bool exact, bool* failed);

    std::string procRoot_;
    std::mutex mutex_;
    bool tcpLoaded_ = false;
    bool udpLoaded_ = false;
    std::vector<Object> tcpObjects_;     // tcpConnTable, in identifier order
    std::vector<Object> middleObjects_;  // the tcp and udp scalars between the tables
    std::vector<Object> udpObjects_;     // udpTable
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
