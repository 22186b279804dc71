/*
 * Answers SNMP get and get-next requests for TCP and UDP tables and counters out of the kernel's
 * proc text files. A query takes the lock and hands each binding to Find, which picks a segment of
 * the identifier space, has Load fill it when needed and searches its sorted objects. Load parses
 * the socket or counter file, turns sockets into rows and lets BuildTable lay them out column by
 * column. Segments keep their snapshot and a cursor between requests, so a walk is consistent
 * within a table and cheap per step. The scan that maps sockets to processes is shared by the
 * newer tables.
 */
#include "platform/InetMibAgent.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/ProcFs.h"

namespace vellox {

namespace {

// Each of these names a table's entry; a column number and then the row's index follow it in an
// object's name.
const Oid kTcpConnEntry = {1, 3, 6, 1, 2, 1, 6, 13, 1};
const Oid kTcpConnectionEntry = {1, 3, 6, 1, 2, 1, 6, 19, 1};
const Oid kTcpListenerEntry = {1, 3, 6, 1, 2, 1, 6, 20, 1};
const Oid kUdpEntry = {1, 3, 6, 1, 2, 1, 7, 5, 1};
const Oid kUdpEndpointEntry = {1, 3, 6, 1, 2, 1, 7, 7, 1};

// Columns that can be read; the others of the newer tables are the index.
constexpr std::uint32_t kTcpConnectionState = 7;  // then tcpConnectionProcess (8)
constexpr std::uint32_t kTcpListenerProcess = 4;
constexpr std::uint32_t kUdpEndpointProcess = 8;

// The state field is hexadecimal, so a listener shows as 0A. Load uses this to split the sockets
// between tcpConnectionTable and tcpListenerTable.
constexpr int kLinuxListen = 10;

// A walk of tcpConnectionTable, the first of the newer tables, scans the
// owners; the walks of tcpListenerTable and udpEndpointTable that follow it
// within this time use that scan, and later ones scan again.
constexpr std::uint64_t kOwnerReuseMs = 1000;

// The group scalars around the tables, in identifier order, so that a walk
// of one table ends on a short name before the next table begins.
struct Scalar {
    // The full identifier, with the instance 0 at its end; group and counter are the words that
    // the counter file uses for it.
    Oid name;
    const char* group;
    const char* counter;
};
// Load copies these arrays into a segment without sorting, and Find searches the result by halves,
// so new entries must keep ascending order.
const Scalar kTcpScalars[] = {
    {{1, 3, 6, 1, 2, 1, 6, 14, 0}, "Tcp", "InErrs"},
    {{1, 3, 6, 1, 2, 1, 6, 15, 0}, "Tcp", "OutRsts"},
};
const Scalar kUdpScalars[] = {
    {{1, 3, 6, 1, 2, 1, 7, 1, 0}, "Udp", "InDatagrams"},
    {{1, 3, 6, 1, 2, 1, 7, 2, 0}, "Udp", "NoPorts"},
    {{1, 3, 6, 1, 2, 1, 7, 3, 0}, "Udp", "InErrors"},
    {{1, 3, 6, 1, 2, 1, 7, 4, 0}, "Udp", "OutDatagrams"},
};

// At most eight digits, so the number fits in 32 bits. from_chars stops at the first character
// that is no digit, hence the test of its end: "0A" gives 10, "0A:" fails. After a failure *value
// may already have been changed.
bool ParseHex(std::string_view text, std::uint32_t* value) {
    if (text.empty() || text.size() > 8) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:0277", or 32 hex digits before the colon for IPv6: the kernel
// prints the address as 32-bit words in host order, so each word's bytes in
// memory are the octets in network order.
bool ParseEndpoint(std::string_view text, IpAddress* address, std::uint16_t* port) {
    const std::size_t colon = text.find(':');
    // A missing colon gives npos, which is neither length and so fails here too. Both lengths are
    // multiples of eight, which the word loop relies on.
    if (colon != 8 && colon != 32) return false;
    std::uint8_t bytes[16];
    for (std::size_t word = 0; word < colon / 8; ++word) {
        std::uint32_t raw = 0;
        if (!ParseHex(text.substr(word * 8, 8), &raw)) return false;
        // The number is copied as it lies in memory, without a byte swap. On a little-endian
        // machine "0100007F" becomes 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(bytes + word * 4, &raw, 4);
    }
    std::uint32_t rawPort = 0;
    const std::string_view portText = text.substr(colon + 1);
    // Four digits at most keep the port within 16 bits. It is an ordinary number, unlike the
    // address: "0277" is port 631.
    if (portText.size() > 4 || !ParseHex(portText, &rawPort)) return false;
    if (colon == 8) {
        std::uint32_t v4 = 0;
        std::memcpy(&v4, bytes, 4);
        *address = IpAddress::FromV4(v4);
    } else {
        *address = IpAddress::FromV6(bytes);
    }
    *port = static_cast<std::uint16_t>(rawPort);
    return true;
}

// Takes the first four octets, so it suits IPv4 addresses only; the two older tables that use it
// read just the IPv4 file.
std::array<std::uint8_t, 4> V4Octets(const IpAddress& address) {
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), address.bytes(), 4);
    return octets;
}

void AppendV4Address(Oid* oid, const IpAddress& address) {
    oid->insert(oid->end(), address.bytes(), address.bytes() + 4);
}

// An InetAddressType and an InetAddress as an index: the type, the length,
// the octets.
void AppendInetAddress(Oid* oid, const IpAddress& address) {
    oid->push_back(address.IsV6() ? kInetAddressIpv6 : kInetAddressIpv4);
    oid->push_back(static_cast<std::uint32_t>(address.size()));
    oid->insert(oid->end(), address.bytes(), address.bytes() + address.size());
}

bool IsUnspecified(const IpAddress& address) {
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address.bytes()[i] != 0) return false;
    }
    return true;
}

SnmpValue Integer(std::int64_t number) {
    SnmpValue value;
    value.syntax = SnmpSyntax::Integer;
    value.number = number;
    return value;
}

SnmpValue Unsigned(std::uint32_t number) {
    SnmpValue value;
    value.syntax = SnmpSyntax::Unsigned;
    value.number = number;
    return value;
}

SnmpValue Address(const IpAddress& address) {
    SnmpValue value;
    value.syntax = SnmpSyntax::IpAddress;
    value.address = V4Octets(address);
    return value;
}

// The steady clock never runs backwards, so the unsigned difference that Owners takes between two
// readings cannot wrap when the wall clock is set.
std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// One socket on its way into a table. The index is the tail shared by the names of all its
// objects; the columns hold values for consecutive column numbers, and rows of one table must have
// equally many.
struct InetMibAgent::TableRow {
    Oid index;
    std::vector<SnmpValue> columns;
};

// A table's objects in identifier order: column by column, rows by index.
// Rows sharing an index (several listeners on one port) appear once, as the
// first the kernel lists.
std::vector<InetMibAgent::Object> InetMibAgent::BuildTable(const Oid& entry,
                                                           std::uint32_t firstColumn,
                                                           std::vector<TableRow> rows) {
    // A stable sort keeps rows with equal indexes in kernel order, so that the removal of
    // duplicates below leaves the first one listed.
    std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
        return CompareOid(a.index, b.index) < 0;
    });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const TableRow& a, const TableRow& b) { return a.index == b.index; }),
               rows.end());
    std::vector<Object> objects;
    // With no rows there is no first row to ask, and the table is simply empty.
    const std::size_t columns = rows.empty() ? 0 : rows[0].columns.size();
    objects.reserve(rows.size() * columns);
    // Columns form the outer loop because the column number precedes the index in a name. With two
    // columns from 7 and rows A and B the order is 7.A, 7.B, 8.A, 8.B, already sorted as Find's
    // binary searches need it.
    for (std::size_t column = 0; column < columns; ++column) {
        for (const TableRow& row : rows) {
            Object object{entry, row.columns[column]};
            object.name.reserve(entry.size() + 1 + row.index.size());
            object.name.push_back(firstColumn + static_cast<std::uint32_t>(column));
            object.name.insert(object.name.end(), row.index.begin(), row.index.end());
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

// Compares number by number; if one name is the beginning of the other, the shorter comes first.
// Thus 6.14 is before 6.14.0, and 6.14.0 is before 6.15. Sorting, searching and the choice of a
// segment all rest on this order.
int CompareOid(const Oid& a, const Oid& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The two numberings differ, so the kernel's state cannot be passed on as it is. An unknown state
// gives 0, and the socket's row still appears with that value.
int MibStateFromLinux(int linuxState) {
    switch (linuxState) {
        case 1:
            return kTcpEstablished;
        case 2:
            return kTcpSynSent;
        case 3:
            return kTcpSynReceived;
        case 4:
            return kTcpFinWait1;
        case 5:
            return kTcpFinWait2;
        case 6:
            return kTcpTimeWait;
        case 7:
            return kTcpClosed;
        case 8:
            return kTcpCloseWait;
        case 9:
            return kTcpLastAck;
        case 10:
            return kTcpListen;
        case 11:
            return kTcpClosing;
        case 12:
            return kTcpSynReceived;  // a request socket waiting for its ACK
        default:
            return 0;
    }
}

// Reads one socket per line and skips lines it cannot parse, so a damaged line costs only itself.
// The heading goes the same way, as its first word has no colon at the end.
std::vector<ProcNetSocket> ParseProcNetSockets(std::string_view text) {
    std::vector<ProcNetSocket> sockets;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Moved on before the line is examined, so that each continue below goes to the next line.
        pos = end + 1;
        // "  sl  local_address rem_address   st ..." / "   0: 0100007F:0277 00000000:0000 0A ..."
        // ... "st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
        std::string_view fields[10];
        std::size_t count = 0;
        std::size_t i = 0;
        while (count < 10 && i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) fields[count++] = line.substr(start, i - start);
        }
        // At least four fields are needed for both ends and the state; the count is tested first,
        // since back() needs a field that is not empty.
        if (count < 4 || fields[0].back() != ':') continue;
        ProcNetSocket socket;
        std::uint32_t state = 0;
        if (!ParseEndpoint(fields[1], &socket.localAddress, &socket.localPort) ||
            !ParseEndpoint(fields[2], &socket.remoteAddress, &socket.remotePort) ||
            fields[3].size() > 2 || !ParseHex(fields[3], &state)) {
            continue;
        }
        socket.linuxState = static_cast<int>(state);
        // The inode is the tenth field. A line that is too short, or whose inode is no number,
        // still counts as a socket and keeps the inode's initial value.
        if (count == 10) {
            std::uint64_t inode = 0;
            auto [end, ec] =
                std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), inode);
            if (ec == std::errc() && end == fields[9].data() + fields[9].size())
                socket.inode = inode;
        }
        sockets.push_back(socket);
    }
    return sockets;
}

// The names are joined as ParseProcNetSnmp stores them, for example "Tcp.InErrs". A counter that
// the text lacks reads as 0, the same as one that stands at zero.
std::int64_t ProcNetCounters::Get(std::string_view group, std::string_view name) const {
    std::string key = std::string(group) + "." + std::string(name);
    for (const auto& [k, v] : values) {
        if (k == key) return v;
    }
    return 0;
}

// Pairs each line of names with the line of numbers after it: "Tcp: InErrs OutRsts" above "Tcp: 3
// 7" gives Tcp.InErrs = 3 and Tcp.OutRsts = 7.
ProcNetCounters ParseProcNetSnmp(std::string_view text) {
    // Lines come in pairs: "Tcp: Name1 Name2 ..." then "Tcp: 1 2 ...".
    ProcNetCounters counters;
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    auto split = [](std::string_view line) {
        std::vector<std::string_view> parts;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) parts.push_back(line.substr(start, i - start));
        }
        return parts;
    };
    for (std::size_t l = 0; l + 1 < lines.size(); ++l) {
        std::vector<std::string_view> names = split(lines[l]);
        std::vector<std::string_view> numbers = split(lines[l + 1]);
        // Both lines must start with the same group and have equally many words. If not, the loop
        // moves on by one line only, so it finds the next pair even after a stray line.
        if (names.empty() || numbers.empty() || names[0] != numbers[0] || names[0].back() != ':' ||
            names.size() != numbers.size()) {
            continue;
        }
        std::string_view group = names[0].substr(0, names[0].size() - 1);
        // A pair is taken whole or not at all: one word that is no number drops the group. Signed
        // parsing matters, as the kernel can print -1, for instance for Tcp MaxConn.
        bool numeric = true;
        std::vector<std::int64_t> parsed;
        for (std::size_t k = 1; k < numbers.size() && numeric; ++k) {
            std::int64_t v = 0;
            auto [end, ec] =
                std::from_chars(numbers[k].data(), numbers[k].data() + numbers[k].size(), v);
            numeric = ec == std::errc() && end == numbers[k].data() + numbers[k].size();
            parsed.push_back(v);
        }
        if (!numeric) continue;
        // Word 0 is the group, so name k belongs to parsed[k - 1]. The keys are copied into
        // strings because the views point into the caller's text.
        for (std::size_t k = 1; k < names.size(); ++k) {
            counters.values.emplace_back(std::string(group) + "." + std::string(names[k]),
                                         parsed[k - 1]);
        }
        // Steps over the line of numbers just used; the loop's own step then reaches the next line
        // of names.
        ++l;
    }
    return counters;
}

InetMibAgent::InetMibAgent(std::string procRoot)
    : InetMibAgent(std::move(procRoot), ::geteuid(), SteadyMs) {}

// An empty clock function falls back to the steady clock. The user id is passed on to the scan for
// socket owners.
InetMibAgent::InetMibAgent(std::string procRoot, uid_t viewerUid,
                           std::function<std::uint64_t()> clockMs)
    : procRoot_(std::move(procRoot)),
      viewerUid_(viewerUid),
      clockMs_(clockMs ? std::move(clockMs) : SteadyMs) {
    // Sets a table's range, from its first readable column up to, but not including, the table's
    // next sibling. For tcpConnTable the entry 1.3.6.1.2.1.6.13.1 gives the head ...6.13.1.1 and
    // the end ...6.14.
    auto table = [](Content content, const Oid& entry, std::uint32_t firstColumn) {
        Segment segment{content, entry, entry, {}, false, 0};
        segment.head.push_back(firstColumn);
        segment.end.pop_back();
        ++segment.end.back();
        return segment;
    };
    // The segments must be added in ascending order and must not overlap, since Find takes the
    // first one whose end lies beyond the name.
    segments_.push_back(table(Content::TcpConnTable, kTcpConnEntry, 1));
    segments_.push_back(
        {Content::TcpScalars, kTcpScalars[0].name, {1, 3, 6, 1, 2, 1, 6, 16}, {}, false, 0});
    segments_.push_back(
        table(Content::TcpConnectionTable, kTcpConnectionEntry, kTcpConnectionState));
    segments_.push_back(table(Content::TcpListenerTable, kTcpListenerEntry, kTcpListenerProcess));
    segments_.push_back(
        {Content::UdpScalars, kUdpScalars[0].name, {1, 3, 6, 1, 2, 1, 7, 5}, {}, false, 0});
    segments_.push_back(table(Content::UdpTable, kUdpEntry, 1));
    segments_.push_back(table(Content::UdpEndpointTable, kUdpEndpointEntry, kUdpEndpointProcess));
}

// Either pointer may be null. The view reported is the common beginning of all names served here,
// and no trap event is offered.
bool InetMibAgent::SnmpExtensionInit(std::uint32_t, int* trapEvent, Oid* supportedView) {
    if (trapEvent) *trapEvent = 0;
    if (supportedView) *supportedView = {1, 3, 6, 1, 2, 1};
    return true;
}

// The IPv4 file must be there; the IPv6 one is missing on a kernel without IPv6.
bool InetMibAgent::ReadSocketFiles(bool tcp, bool withIpv6, std::vector<ProcNetSocket>* sockets) {
    const std::string base = procRoot_ + (tcp ? "/net/tcp" : "/net/udp");
    std::string text;
    // Without the IPv4 file the load fails, which the query reports as a general error.
    if (!ReadTextFile(base, &text)) return false;
    *sockets = ParseProcNetSockets(text);
    if (withIpv6 && ReadTextFile(base + "6", &text)) {
        std::vector<ProcNetSocket> v6 = ParseProcNetSockets(text);
        sockets->insert(sockets->end(), v6.begin(), v6.end());
    }
    return true;
}

// Scans again when told to, on first use, or when the last scan is at least 1000 ms old: a scan at
// 5000 serves until 5999. The reference returned shows the new content after a later scan, so
// don't keep it across calls.
const SocketOwners& InetMibAgent::Owners(bool fresh) {
    const std::uint64_t now = clockMs_();
    if (fresh || !ownersScanned_ || now - ownersScannedAt_ >= kOwnerReuseMs) {
        owners_ = SocketOwners::Scan(procRoot_, viewerUid_);
        ownersScanned_ = true;
        ownersScannedAt_ = now;
    }
    return owners_;
}

// tcpConnTable is indexed by both ends, udpTable by the local one; the newer
// tables by typed addresses, tcpConnectionTable without the listeners that
// tcpListenerTable holds, udpEndpointTable with an instance number that tells
// apart sockets on the same ends.
bool InetMibAgent::Load(Segment* segment) {
    // Emptied before anything is read, so that a failed load leaves the segment unloaded and the
    // next request for it tries again.
    segment->loaded = false;
    segment->objects.clear();
    segment->cursor = 0;
    if (segment->content == Content::TcpScalars || segment->content == Content::UdpScalars) {
        std::string text;
        ProcNetCounters counters;
        // If the file cannot be read, every counter reports 0 and the load still succeeds, unlike
        // that of a table.
        if (ReadTextFile(procRoot_ + "/net/snmp", &text)) counters = ParseProcNetSnmp(text);
        const bool tcp = segment->content == Content::TcpScalars;
        const Scalar* first = tcp ? std::begin(kTcpScalars) : std::begin(kUdpScalars);
        const Scalar* last = tcp ? std::end(kTcpScalars) : std::end(kUdpScalars);
        for (const Scalar* scalar = first; scalar != last; ++scalar) {
            SnmpValue value;
            value.syntax = SnmpSyntax::Counter;
            // Counter32 wraps.
            value.number = counters.Get(scalar->group, scalar->counter) & 0xFFFFFFFF;
            segment->objects.push_back({scalar->name, value});
        }
        segment->loaded = true;
        return true;
    }
    const bool tcp = segment->content == Content::TcpConnTable ||
                     segment->content == Content::TcpConnectionTable ||
                     segment->content == Content::TcpListenerTable;
    // The two older tables have neither IPv6 addresses nor a process column, so they skip the
    // second file and the costly scan for owners.
    const bool legacy =
        segment->content == Content::TcpConnTable || segment->content == Content::UdpTable;
    std::vector<ProcNetSocket> sockets;
    if (!ReadSocketFiles(tcp, !legacy, &sockets)) return false;
    const SocketOwners* owners =
        legacy ? nullptr : &Owners(segment->content == Content::TcpConnectionTable);
    std::vector<TableRow> rows;
    rows.reserve(sockets.size());
    std::uint32_t firstColumn = 1;
    for (const ProcNetSocket& s : sockets) {
        TableRow row;
        switch (segment->content) {
            case Content::TcpConnTable:
                AppendV4Address(&row.index, s.localAddress);
                row.index.push_back(s.localPort);
                AppendV4Address(&row.index, s.remoteAddress);
                row.index.push_back(s.remotePort);
                row.columns = {Integer(MibStateFromLinux(s.linuxState)), Address(s.localAddress),
                               Integer(s.localPort), Address(s.remoteAddress),
                               Integer(s.remotePort)};
                break;
            case Content::UdpTable:
                AppendV4Address(&row.index, s.localAddress);
                row.index.push_back(s.localPort);
                row.columns = {Address(s.localAddress), Integer(s.localPort)};
                break;
            case Content::TcpConnectionTable:
                // This continue belongs to the loop over the sockets, not to the switch, so no row
                // is added for the listener.
                if (s.linuxState == kLinuxListen) continue;
                firstColumn = kTcpConnectionState;
                AppendInetAddress(&row.index, s.localAddress);
                row.index.push_back(s.localPort);
                AppendInetAddress(&row.index, s.remoteAddress);
                row.index.push_back(s.remotePort);
                row.columns = {Integer(MibStateFromLinux(s.linuxState)),
                               Unsigned(owners->Owner(s.inode))};
                break;
            case Content::TcpListenerTable:
                if (s.linuxState != kLinuxListen) continue;
                firstColumn = kTcpListenerProcess;
                AppendInetAddress(&row.index, s.localAddress);
                row.index.push_back(s.localPort);
                row.columns = {Unsigned(owners->Owner(s.inode))};
                break;
            case Content::UdpEndpointTable:
                firstColumn = kUdpEndpointProcess;
                AppendInetAddress(&row.index, s.localAddress);
                row.index.push_back(s.localPort);
                // A socket that takes datagrams from anyone has an unknown,
                // empty remote address and port 0.
                if (IsUnspecified(s.remoteAddress) && s.remotePort == 0) {
                    // The type, the length 0 and the port 0; no octets stand between the last two.
                    row.index.insert(row.index.end(), {kInetAddressUnknown, 0, 0});
                } else {
                    AppendInetAddress(&row.index, s.remoteAddress);
                    row.index.push_back(s.remotePort);
                }
                row.index.push_back(1);  // the instance, counted below
                row.columns = {Unsigned(owners->Owner(s.inode))};
                break;
            default:
                break;
        }
        rows.push_back(std::move(row));
    }
    if (segment->content == Content::UdpEndpointTable) {
        // Instances 1, 2, ... in kernel order for sockets on the same ends.
        std::vector<std::size_t> order(rows.size());
        // Positions are sorted instead of rows, which brings sockets on the same ends together
        // while the rows stay where they are.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&rows](std::size_t a, std::size_t b) {
            return CompareOid(rows[a].index, rows[b].index) < 0;
        });
        for (std::size_t k = 1; k < order.size(); ++k) {
            TableRow& previous = rows[order[k - 1]];
            TableRow& current = rows[order[k]];
            // Compares all but the instance number. Each match takes the previous instance plus
            // one, so three sockets on the same ends get 1, 2 and 3. Left at 1, they would share
            // an index and BuildTable would keep only the first.
            if (std::equal(previous.index.begin(), previous.index.end() - 1, current.index.begin(),
                           current.index.end() - 1)) {
                current.index.back() = previous.index.back() + 1;
            }
        }
    }
    // The head is the entry plus the first column, so dropping its last number gives the entry
    // back.
    Oid entry = segment->head;
    entry.pop_back();
    segment->objects = BuildTable(entry, firstColumn, std::move(rows));
    segment->loaded = true;
    return true;
}

// Finds the object called name, or for a get-next the first one after it. Null with *failed unset
// means there is none; with *failed set, a file could not be read. The pointer lasts only until
// its segment is loaded again.
const InetMibAgent::Object* InetMibAgent::Find(const Oid& name, bool exact, bool* failed) {
    *failed = false;
    for (Segment& segment : segments_) {
        if (CompareOid(name, segment.end) >= 0) continue;
        // A walk that starts again at a table's head sees the kernel's current
        // list; the rest of the walk reads the same snapshot. The counters are
        // read whenever a request reaches them.
        const bool scalars =
            segment.content == Content::TcpScalars || segment.content == Content::UdpScalars;
        if ((scalars || !segment.loaded || CompareOid(name, segment.head) <= 0) &&
            !Load(&segment)) {
            *failed = true;
            return nullptr;
        }
        const std::vector<Object>& objects = segment.objects;
        std::size_t next = objects.size();
        if (exact) {
            auto it = std::lower_bound(
                objects.begin(), objects.end(), name,
                [](const Object& o, const Oid& n) { return CompareOid(o.name, n) < 0; });
            // Ranges do not overlap, so a name absent from this segment is in no later one either.
            if (it == objects.end() || it->name != name) return nullptr;
            return &*it;
        }
        // A walk asks for the object after the one it was just given.
        if (segment.cursor < objects.size() && objects[segment.cursor].name == name) {
            // The cursor spares the binary search when a walk goes on from the object it was last
            // given. A load sets it to 0, which is harmless, because the name there is compared
            // first.
            next = segment.cursor + 1;
        } else {
            next = static_cast<std::size_t>(std::upper_bound(objects.begin(), objects.end(), name,
                                                             [](const Oid& n, const Object& o) {
                                                                 return CompareOid(n, o.name) < 0;
                                                             }) -
                                            objects.begin());
        }
        // Past the last object the loop goes on to the next segment. The name lies before that
        // one's head, so it is loaded afresh: after the last tcpConnTable object comes 6.14.0.
        if (next < objects.size()) {
            segment.cursor = next;
            return &objects[next];
        }
    }
    return nullptr;
}

bool InetMibAgent::SnmpExtensionQuery(int requestType, SnmpVarBindList* bindings, int* errorStatus,
                                      int* errorIndex) {
    // Held for the whole request, because Find may reload segments and move cursors that other
    // callers share.
    std::lock_guard<std::mutex> lock(mutex_);
    int status = kSnmpErrorNone;
    int index = 0;
    bool ok = true;
    if (requestType != kSnmpRequestGet && requestType != kSnmpRequestGetNext) {
        status = kSnmpErrorGeneral;
        ok = false;
    }
    for (std::size_t i = 0; ok && bindings && i < bindings->size(); ++i) {
        SnmpVarBind& binding = (*bindings)[i];
        bool failed = false;
        const Object* found = Find(binding.name, requestType == kSnmpRequestGet, &failed);
        // A failed read ends the request at this binding; those before it have already been
        // overwritten with their results.
        if (failed) {
            status = kSnmpErrorGeneral;
            index = static_cast<int>(i) + 1;
            ok = false;
        } else if (found) {
            // Copied at once, since the next call of Find may reload the segment that holds this
            // object.
            binding.name = found->name;
            binding.value = found->value;
        } else {
            binding.value = SnmpValue{SnmpSyntax::EndOfMibView, 0, {}};
            // Only the first missing object is reported, counted from 1, and the other bindings
            // are still answered. If the second and fourth of five are missing, the index is 2 and
            // the call returns true.
            if (status == kSnmpErrorNone) {
                status = kSnmpErrorNoSuchName;
                index = static_cast<int>(i) + 1;
            }
        }
    }
    if (errorStatus) *errorStatus = status;
    if (errorIndex) *errorIndex = index;
    return ok;
}

// Both functions hold a share of the agent, so it lives for as long as either of them or a copy
// does.
AgentEntryPoints MakeAgentEntryPoints(std::shared_ptr<InetMibAgent> agent) {
    AgentEntryPoints entryPoints;
    entryPoints.init = [agent](std::uint32_t t, int* trap, Oid* view) {
        return agent->SnmpExtensionInit(t, trap, view);
    };
    entryPoints.query = [agent](int type, SnmpVarBindList* list, int* status, int* index) {
        return agent->SnmpExtensionQuery(type, list, status, index);
    };
    return entryPoints;
}

int LoadAgentModule(const std::string& moduleName, AgentEntryPoints* entryPoints) {
    if (moduleName != kInetMibModuleName) return ENOENT;
    // Created on the first successful call and shared by all later ones, so every caller works on
    // the same snapshots under the same lock. An unknown module name leaves *entryPoints
    // untouched.
    static const std::shared_ptr<InetMibAgent> builtIn = std::make_shared<InetMibAgent>("/proc");
    *entryPoints = MakeAgentEntryPoints(builtIn);
    return 0;
}

}  // namespace vellox
