#include "platform/InetMibAgent.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/ProcFs.h"

namespace vellox {

namespace {

const Oid kTcpConnEntry = {1, 3, 6, 1, 2, 1, 6, 13, 1};
const Oid kTcpTableStart = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
const Oid kTcpTableEnd = {1, 3, 6, 1, 2, 1, 6, 14};
const Oid kUdpEntry = {1, 3, 6, 1, 2, 1, 7, 5, 1};
const Oid kUdpTableStart = {1, 3, 6, 1, 2, 1, 7, 5, 1, 1};
const Oid kUdpTableEnd = {1, 3, 6, 1, 2, 1, 7, 6};

// The group scalars between the two tables, in identifier order, so that a
// walk of one table ends on a short name before the next table begins.
struct Scalar {
    Oid name;
    const char* group;
    const char* counter;
};
const Scalar kScalars[] = {
    {{1, 3, 6, 1, 2, 1, 6, 14, 0}, "Tcp", "InErrs"},
    {{1, 3, 6, 1, 2, 1, 6, 15, 0}, "Tcp", "OutRsts"},
    {{1, 3, 6, 1, 2, 1, 7, 1, 0}, "Udp", "InDatagrams"},
    {{1, 3, 6, 1, 2, 1, 7, 2, 0}, "Udp", "NoPorts"},
    {{1, 3, 6, 1, 2, 1, 7, 3, 0}, "Udp", "InErrors"},
    {{1, 3, 6, 1, 2, 1, 7, 4, 0}, "Udp", "OutDatagrams"},
};

bool ParseHex(std::string_view text, std::uint32_t* value) {
    if (text.empty() || text.size() > 8) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:0277": the address is the kernel's 32-bit value printed in host
// order, so its bytes in memory are the octets in network order.
bool ParseEndpoint(std::string_view text, std::array<std::uint8_t, 4>* address,
                   std::uint16_t* port) {
    std::size_t colon = text.find(':');
    if (colon != 8) return false;
    std::uint32_t raw = 0;
    std::uint32_t rawPort = 0;
    if (!ParseHex(text.substr(0, 8), &raw) || !ParseHex(text.substr(9), &rawPort) ||
        text.size() - 9 > 4) {
        return false;
    }
    std::memcpy(address->data(), &raw, 4);
    *port = static_cast<std::uint16_t>(rawPort);
    return true;
}

void AppendAddress(Oid* oid, const std::array<std::uint8_t, 4>& address) {
    oid->insert(oid->end(), address.begin(), address.end());
}

SnmpValue Integer(std::int64_t number) {
    SnmpValue value;
    value.syntax = SnmpSyntax::Integer;
    value.number = number;
    return value;
}

SnmpValue Address(const std::array<std::uint8_t, 4>& address) {
    SnmpValue value;
    value.syntax = SnmpSyntax::IpAddress;
    value.address = address;
    return value;
}

bool ReadSockets(const std::string& path, std::vector<ProcNetSocket>* sockets) {
    std::string text;
    if (!ReadTextFile(path, &text)) return false;
    *sockets = ParseProcNetSockets(text);
    return true;
}

}  // namespace

struct InetMibAgent::TableRow {
    Oid index;
    std::vector<SnmpValue> columns;
};

// A table's objects in identifier order: column by column, rows by index.
// Rows sharing an index (several listeners on one port) appear once, as the
// first the kernel lists.
std::vector<InetMibAgent::Object> InetMibAgent::BuildTable(const Oid& entry,
                                                           std::vector<TableRow> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
        return CompareOid(a.index, b.index) < 0;
    });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const TableRow& a, const TableRow& b) { return a.index == b.index; }),
               rows.end());
    std::vector<Object> objects;
    const std::size_t columns = rows.empty() ? 0 : rows[0].columns.size();
    objects.reserve(rows.size() * columns);
    for (std::size_t column = 0; column < columns; ++column) {
        for (const TableRow& row : rows) {
            Object object{entry, row.columns[column]};
            object.name.push_back(static_cast<std::uint32_t>(column + 1));
            object.name.insert(object.name.end(), row.index.begin(), row.index.end());
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

int CompareOid(const Oid& a, const Oid& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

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

std::vector<ProcNetSocket> ParseProcNetSockets(std::string_view text) {
    std::vector<ProcNetSocket> sockets;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // "  sl  local_address rem_address   st ..." / "   0: 0100007F:0277 00000000:0000 0A ..."
        std::string_view fields[4];
        std::size_t count = 0;
        std::size_t i = 0;
        while (count < 4 && i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) fields[count++] = line.substr(start, i - start);
        }
        if (count < 4 || fields[0].back() != ':') continue;
        ProcNetSocket socket;
        std::uint32_t state = 0;
        if (!ParseEndpoint(fields[1], &socket.localAddress, &socket.localPort) ||
            !ParseEndpoint(fields[2], &socket.remoteAddress, &socket.remotePort) ||
            fields[3].size() > 2 || !ParseHex(fields[3], &state)) {
            continue;
        }
        socket.linuxState = static_cast<int>(state);
        sockets.push_back(socket);
    }
    return sockets;
}

std::int64_t ProcNetCounters::Get(std::string_view group, std::string_view name) const {
    std::string key = std::string(group) + "." + std::string(name);
    for (const auto& [k, v] : values) {
        if (k == key) return v;
    }
    return 0;
}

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
        if (names.empty() || numbers.empty() || names[0] != numbers[0] || names[0].back() != ':' ||
            names.size() != numbers.size()) {
            continue;
        }
        std::string_view group = names[0].substr(0, names[0].size() - 1);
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
        for (std::size_t k = 1; k < names.size(); ++k) {
            counters.values.emplace_back(std::string(group) + "." + std::string(names[k]),
                                         parsed[k - 1]);
        }
        ++l;
    }
    return counters;
}

InetMibAgent::InetMibAgent(std::string procRoot) : procRoot_(std::move(procRoot)) {}

bool InetMibAgent::SnmpExtensionInit(std::uint32_t, int* trapEvent, Oid* supportedView) {
    if (trapEvent) *trapEvent = 0;
    if (supportedView) *supportedView = {1, 3, 6, 1, 2, 1};
    return true;
}

// tcpConnTable is indexed by both ends, udpTable by the local one.
bool InetMibAgent::LoadTable(bool tcp) {
    std::vector<Object>& objects = tcp ? tcpObjects_ : udpObjects_;
    bool& loaded = tcp ? tcpLoaded_ : udpLoaded_;
    loaded = false;
    objects.clear();
    std::vector<ProcNetSocket> sockets;
    if (!ReadSockets(procRoot_ + (tcp ? "/net/tcp" : "/net/udp"), &sockets)) return false;
    std::vector<TableRow> rows;
    rows.reserve(sockets.size());
    for (const ProcNetSocket& s : sockets) {
        TableRow row;
        AppendAddress(&row.index, s.localAddress);
        row.index.push_back(s.localPort);
        if (tcp) {
            AppendAddress(&row.index, s.remoteAddress);
            row.index.push_back(s.remotePort);
            row.columns = {Integer(MibStateFromLinux(s.linuxState)), Address(s.localAddress),
                           Integer(s.localPort), Address(s.remoteAddress), Integer(s.remotePort)};
        } else {
            row.columns = {Address(s.localAddress), Integer(s.localPort)};
        }
        rows.push_back(std::move(row));
    }
    objects = BuildTable(tcp ? kTcpConnEntry : kUdpEntry, std::move(rows));
    loaded = true;
    return true;
}

void InetMibAgent::LoadCounters() {
    std::string text;
    ProcNetCounters counters;
    if (ReadTextFile(procRoot_ + "/net/snmp", &text)) counters = ParseProcNetSnmp(text);
    middleObjects_.clear();
    for (const Scalar& scalar : kScalars) {
        SnmpValue value;
        value.syntax = SnmpSyntax::Counter;
        // Counter32 wraps.
        value.number = counters.Get(scalar.group, scalar.counter) & 0xFFFFFFFF;
        middleObjects_.push_back({scalar.name, value});
    }
}

const InetMibAgent::Object* InetMibAgent::Find(const Oid& name, bool exact, bool* failed) {
    *failed = false;
    auto search = [&](const std::vector<Object>& objects) -> const Object* {
        auto it = std::upper_bound(
            objects.begin(), objects.end(), name,
            [](const Oid& n, const Object& o) { return CompareOid(n, o.name) < 0; });
        if (exact) {
            if (it == objects.begin() || (it - 1)->name != name) return nullptr;
            return &*(it - 1);
        }
        return it == objects.end() ? nullptr : &*it;
    };
    if (CompareOid(name, kTcpTableEnd) < 0) {
        // A walk that starts again at the table's head sees the kernel's
        // current list; the rest of the walk reads the same snapshot.
        if ((!tcpLoaded_ || CompareOid(name, kTcpTableStart) <= 0) && !LoadTable(true)) {
            *failed = true;
            return nullptr;
        }
        if (const Object* found = search(tcpObjects_)) return found;
        if (exact) return nullptr;
    }
    if (CompareOid(name, kUdpTableStart) < 0) {
        LoadCounters();
        if (const Object* found = search(middleObjects_)) return found;
        if (exact) return nullptr;
    }
    if (CompareOid(name, kUdpTableEnd) < 0) {
        if ((!udpLoaded_ || CompareOid(name, kUdpTableStart) <= 0) && !LoadTable(false)) {
            *failed = true;
            return nullptr;
        }
        return search(udpObjects_);
    }
    return nullptr;
}

bool InetMibAgent::SnmpExtensionQuery(int requestType, SnmpVarBindList* bindings, int* errorStatus,
                                      int* errorIndex) {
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
        if (failed) {
            status = kSnmpErrorGeneral;
            index = static_cast<int>(i) + 1;
            ok = false;
        } else if (found) {
            binding.name = found->name;
            binding.value = found->value;
        } else {
            binding.value = SnmpValue{SnmpSyntax::EndOfMibView, 0, {}};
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
    static const std::shared_ptr<InetMibAgent> builtIn = std::make_shared<InetMibAgent>("/proc");
    *entryPoints = MakeAgentEntryPoints(builtIn);
    return 0;
}

}  // namespace vellox
