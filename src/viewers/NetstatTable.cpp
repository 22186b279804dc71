#include "viewers/NetstatTable.h"

#include "viewers/ViewerMessages.h"

namespace vellox {

const Oid kTcpConnStateOid = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
const Oid kUdpLocalAddressOid = {1, 3, 6, 1, 2, 1, 7, 5, 1, 1};

namespace {

constexpr std::size_t kColumnPart = 10;  // the column is the tenth part of a name
// An agent that keeps returning new names still ends some day.
constexpr std::size_t kMaxRequests = 1u << 24;

}  // namespace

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
        if (answer.name.size() < kColumnPart || CompareOid(answer.name, sent) <= 0) return true;
        const std::uint32_t column = answer.name[kColumnPart - 1];
        if (column != currentColumn) {
            currentColumn = column;
            currentRow = 0;
        }
        if (column == 1) {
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
    if (state < 1 || state > 11) return viewer_text::kUnknownState;
    return kNames[state - 1];
}

}  // namespace vellox
