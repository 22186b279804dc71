/*
 * Reads SNMP tables with GetNext requests and decodes them into typed rows. WalkTable fills the
 * IPv4-only tables by row position, column after column. WalkRows, built on WalkIndexed, groups
 * the values of the newer tables by the index in each object's name, and that index also holds the
 * addresses and ports. In both walkers the name in one answer is the name sent with the next
 * request, so the binding list is carried from step to step. Leaving the table ends a walk with
 * success; a failed query or a binding count other than one makes it fail.
 */
#include "viewers/NetstatTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "viewers/ViewerMessages.h"

namespace vellox {

// In these names nine parts lead to the table's rows and the tenth is the column where the walk
// begins. The newer tables begin at a later column because their ends are decoded from the index,
// not read as values.
const Oid kTcpConnStateOid = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
const Oid kUdpLocalAddressOid = {1, 3, 6, 1, 2, 1, 7, 5, 1, 1};
const Oid kTcpConnectionStateOid = {1, 3, 6, 1, 2, 1, 6, 19, 1, 7};
const Oid kTcpListenerProcessOid = {1, 3, 6, 1, 2, 1, 6, 20, 1, 4};
const Oid kUdpEndpointProcessOid = {1, 3, 6, 1, 2, 1, 7, 7, 1, 8};

namespace {

constexpr std::size_t kColumnPart = 10;  // the column is the tenth part of a name
// An agent that keeps returning new names still ends some day.
constexpr std::size_t kMaxRequests = 1u << 24;

bool InTable(const Oid& name, const Oid& start) {
    return name.size() >= kColumnPart &&
           std::equal(start.begin(), start.begin() + kColumnPart - 1, name.begin());
}

// One object of a newer table: its column and the index after it.
struct IndexedObject {
    std::uint32_t column;
    Oid index;
    SnmpValue value;
};

// Walks a table whose rows are named by their index, from `start` to the end
// of the table.
bool WalkIndexed(const SnmpExtensionQueryProc& query, const Oid& start,
                 std::vector<IndexedObject>* objects) {
    objects->clear();
    SnmpVarBindList bindings(1);
    bindings[0].name = start;
    for (std::size_t request = 0; request < kMaxRequests; ++request) {
        // A copy is needed because the query writes its answer into the same binding.
        Oid sent = bindings[0].name;
        int errorStatus = 0;
        int errorIndex = 0;
        if (!query(kSnmpRequestGetNext, &bindings, &errorStatus, &errorIndex)) return false;
        if (bindings.size() != 1) return false;
        const SnmpVarBind& answer = bindings[0];
        // Each answer must be greater than the name sent. An equal or smaller one would make the
        // walk go round in circles, so it counts as the end.
        if (!InTable(answer.name, start) || CompareOid(answer.name, sent) <= 0) return true;
        objects->push_back({answer.name[kColumnPart - 1],
                            Oid(answer.name.begin() + kColumnPart, answer.name.end()),
                            answer.value});
    }
    // Reaching the request limit is not a failure: the objects gathered so far are kept.
    return true;
}

// The position moves on only when a port was read; an index that has ended or a part above 65535
// leaves it alone.
bool DecodePort(const Oid& index, std::size_t* pos, int* port) {
    if (*pos >= index.size() || index[*pos] > 65535) return false;
    *port = static_cast<int>(index[(*pos)++]);
    return true;
}

// Walks a table from `start` and gathers a row's values by column, the rows
// in the order their first object came.
template <typename Row>
bool WalkRows(const SnmpExtensionQueryProc& query, const Oid& start,
              bool (*decode)(const Oid&, Row*),
              void (*store)(std::uint32_t column, const SnmpValue&, Row*), std::vector<Row>* rows) {
    rows->clear();
    std::vector<IndexedObject> objects;
    if (!WalkIndexed(query, start, &objects)) return false;
    const std::uint32_t firstColumn = start.back();
    // A table arrives column by column, so the values of one row come far apart; the index is what
    // joins them.
    std::map<Oid, std::size_t> byIndex;
    for (const IndexedObject& object : objects) {
        if (object.column < firstColumn) continue;
        auto [at, added] = byIndex.emplace(object.index, rows->size());
        if (added) {
            Row row;
            if (!decode(object.index, &row)) {
                // The bad index stays in the map with this mark, so its values in later columns
                // are dropped without decoding it again.
                at->second = SIZE_MAX;
                continue;
            }
            rows->push_back(row);
        }
        // The row is found by its position each time, because push_back may have moved the rows.
        if (at->second != SIZE_MAX) store(object.column, object.value, &(*rows)[at->second]);
    }
    return true;
}

// A value outside 1 to 4294967295 becomes 0, the mark for an unknown owner, instead of being cut
// to some other process's number.
std::uint32_t ProcessValue(const SnmpValue& value) {
    return value.number > 0 && value.number <= 0xFFFFFFFF ? static_cast<std::uint32_t>(value.number)
                                                          : 0;
}

}  // namespace

bool DecodeInetEndpoint(const Oid& index, std::size_t* pos, InetEndpoint* endpoint) {
    std::size_t at = *pos;
    if (at + 2 > index.size()) return false;
    const std::uint32_t type = index[at];
    const std::uint32_t length = index[at + 1];
    at += 2;
    // ipv4z (3) and ipv6z (4) carry a zone index after the address, which
    // the table does not show.
    const bool fits = (type == kInetAddressUnknown && length == 0) ||
                      (type == kInetAddressIpv4 && length == 4) ||
                      (type == kInetAddressIpv6 && length == 16) || (type == 3 && length == 8) ||
                      (type == 4 && length == 20);
    // The subtraction cannot wrap, because the test above made sure that at is within the index.
    if (!fits || index.size() - at < length) return false;
    std::uint8_t bytes[20] = {};
    for (std::uint32_t i = 0; i < length; ++i) {
        // A name part has 32 bits, so one that is no byte is refused rather than cut.
        if (index[at + i] > 255) return false;
        bytes[i] = static_cast<std::uint8_t>(index[at + i]);
    }
    at += length;
    InetEndpoint decoded;
    decoded.type = type;
    // Only the leading 4 or 16 bytes go into the address, which leaves the zone behind.
    if (type == kInetAddressIpv4 || type == 3) {
        std::uint32_t v4 = 0;
        std::memcpy(&v4, bytes, 4);
        decoded.address = IpAddress::FromV4(v4);
    } else {
        decoded.address = IpAddress::FromV6(bytes);  // unknown: the zero address ::
    }
    // The collectors tell the families apart by type, so the zoned types become the plain ones. A
    // zoned IPv4 socket can then still be matched with an IPv4-only row.
    if (type == 3) decoded.type = kInetAddressIpv4;
    if (type == 4) decoded.type = kInetAddressIpv6;
    if (!DecodePort(index, &at, &decoded.port)) return false;
    *endpoint = decoded;
    *pos = at;
    return true;
}

bool WalkTcpConnectionTable(const SnmpExtensionQueryProc& query,
                            std::vector<TcpConnectionRow>* rows) {
    return WalkRows<TcpConnectionRow>(
        query, kTcpConnectionStateOid,
        [](const Oid& index, TcpConnectionRow* row) {
            std::size_t pos = 0;
            // The second call starts where the first one stopped. The index must be used up
            // exactly, or the row is refused.
            return DecodeInetEndpoint(index, &pos, &row->local) &&
                   DecodeInetEndpoint(index, &pos, &row->remote) && pos == index.size();
        },
        [](std::uint32_t column, const SnmpValue& value, TcpConnectionRow* row) {
            if (column == 7) row->state = static_cast<int>(value.number);
            if (column == 8) row->process = ProcessValue(value);
        },
        rows);
}

bool WalkTcpListenerTable(const SnmpExtensionQueryProc& query, std::vector<TcpListenerRow>* rows) {
    return WalkRows<TcpListenerRow>(
        query, kTcpListenerProcessOid,
        [](const Oid& index, TcpListenerRow* row) {
            std::size_t pos = 0;
            return DecodeInetEndpoint(index, &pos, &row->local) && pos == index.size();
        },
        [](std::uint32_t column, const SnmpValue& value, TcpListenerRow* row) {
            if (column == 4) row->process = ProcessValue(value);
        },
        rows);
}

bool WalkUdpEndpointTable(const SnmpExtensionQueryProc& query, std::vector<UdpEndpointRow>* rows) {
    return WalkRows<UdpEndpointRow>(
        query, kUdpEndpointProcessOid,
        [](const Oid& index, UdpEndpointRow* row) {
            std::size_t pos = 0;
            // One part must be left after both ends: the instance, which tells apart endpoints
            // whose ends are equal.
            if (!DecodeInetEndpoint(index, &pos, &row->local) ||
                !DecodeInetEndpoint(index, &pos, &row->remote) || pos + 1 != index.size()) {
                return false;
            }
            row->instance = index[pos];
            return true;
        },
        [](std::uint32_t column, const SnmpValue& value, UdpEndpointRow* row) {
            if (column == 8) row->process = ProcessValue(value);
        },
        rows);
}

// Rows are joined by position, not by index. Two udpTable sockets arrive as address A, address B,
// port A, port B: the first column makes rows 0 and 1, the change of column sets currentRow back
// to 0, and the ports then fill rows 0 and 1. This needs each column to list the sockets in the
// same order.
bool WalkTable(const SnmpExtensionQueryProc& query, const Oid& start, int columns,
               std::vector<std::vector<SnmpValue>>* rows) {
    rows->clear();
    SnmpVarBindList bindings(1);
    bindings[0].name = start;
    std::uint32_t currentColumn = 1;
    std::size_t currentRow = 0;  // rows->size() when there is no current row
    for (std::size_t request = 0; request < kMaxRequests; ++request) {
        Oid sent = bindings[0].name;
        int errorStatus = 0;
        int errorIndex = 0;
        if (!query(kSnmpRequestGetNext, &bindings, &errorStatus, &errorIndex)) return false;
        if (bindings.size() != 1) return false;
        const SnmpVarBind& answer = bindings[0];
        // The next table may follow without a short name between (udpTable
        // and udpEndpointTable), so leaving the table ends the walk too.
        if (!InTable(answer.name, start) || CompareOid(answer.name, sent) <= 0) return true;
        const std::uint32_t column = answer.name[kColumnPart - 1];
        if (column != currentColumn) {
            currentColumn = column;
            currentRow = 0;
        }
        if (column == 1) {
            // All cells of the row are made at once, so a later column that is short or absent
            // leaves default values behind.
            rows->emplace_back(static_cast<std::size_t>(columns));
            rows->back()[0] = answer.value;
            currentRow = rows->size() - 1;
        } else if (column >= 2 && column <= static_cast<std::uint32_t>(columns)) {
            // A column longer than the first has nowhere to go.
            if (currentRow < rows->size()) {
                (*rows)[currentRow][column - 1] = answer.value;
                ++currentRow;
            }
        }
    }
    return true;
}

bool WalkTcpConnTable(const SnmpExtensionQueryProc& query, std::vector<TcpConnRow>* rows) {
    rows->clear();
    std::vector<std::vector<SnmpValue>> values;
    if (!WalkTable(query, kTcpConnStateOid, 5, &values)) return false;
    for (const auto& v : values) {
        TcpConnRow row;
        // WalkTable gives each row as many cells as the column count passed to it, here five, so
        // these fixed positions are in range. The order is state, local address and port, remote
        // address and port.
        row.state = static_cast<int>(v[0].number);
        row.localAddress = v[1].address;
        row.localPort = static_cast<int>(v[2].number);
        row.remoteAddress = v[3].address;
        row.remotePort = static_cast<int>(v[4].number);
        rows->push_back(row);
    }
    return true;
}

bool WalkUdpTable(const SnmpExtensionQueryProc& query, std::vector<UdpListenerRow>* rows) {
    rows->clear();
    std::vector<std::vector<SnmpValue>> values;
    if (!WalkTable(query, kUdpLocalAddressOid, 2, &values)) return false;
    for (const auto& v : values) {
        UdpListenerRow row;
        // Two columns were asked for, so there are just these two cells.
        row.localAddress = v[0].address;
        row.localPort = static_cast<int>(v[1].number);
        rows->push_back(row);
    }
    return true;
}

const char* TcpStateName(int state) {
    static const char* const kNames[] = {"CLOSED",      "LISTENING", "SYN_SENT",  "SEN_RECEIVED",
                                         "ESTABLISHED", "FIN_WAIT",  "FIN_WAIT2", "CLOSE_WAIT",
                                         "LAST_ACK",    "CLOSING",   "TIME_WAIT"};
    // States count from 1, so 5 reads kNames[4], "ESTABLISHED". The upper bound must follow the
    // length of the list; 0, the state of an entry that was given none, is unknown.
    if (state < 1 || state > 11) return viewer_text::kUnknownState;
    return kNames[state - 1];
}

}  // namespace vellox
