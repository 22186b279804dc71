// The /proc parsers of the connection-table agent and the process list, the
// ELF note reader, and the Netstat walks over an agent whose answers come
// from arbitrary bytes (indexes that lie about their address length, ports
// and octets out of range, columns out of order).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InetMibAgent.h"
#include "platform/PackageVersionInfo.h"
#include "platform/ProcFs.h"
#include "platform/SocketOwners.h"
#include "viewers/NetstatEntries.h"

namespace {

// Objects of the five tables: a table byte, a column byte, a count and that
// many index parts (0xFF: the next four bytes as one part), a value byte.
std::vector<vellox::SnmpVarBind> ObjectsFrom(const std::uint8_t* data, std::size_t size) {
    // Prefixes only: the column and the index parts are appended to a copy for each object.
    static const vellox::Oid kEntries[] = {{1, 3, 6, 1, 2, 1, 6, 13, 1},
                                           {1, 3, 6, 1, 2, 1, 6, 19, 1},
                                           {1, 3, 6, 1, 2, 1, 6, 20, 1},
                                           {1, 3, 6, 1, 2, 1, 7, 5, 1},
                                           {1, 3, 6, 1, 2, 1, 7, 7, 1}};
    std::vector<vellox::SnmpVarBind> objects;
    std::size_t at = 0;
    // An object needs its three leading bytes; fewer left over are ignored. The cap of 512 bounds
    // the work that one large input can cause.
    while (at + 3 <= size && objects.size() < 512) {
        vellox::SnmpVarBind object;
        object.name = kEntries[data[at] % 5];
        object.name.push_back(data[at + 1] % 10);
        std::size_t count = data[at + 2] % 48;
        at += 3;
        for (; count > 0 && at < size; --count) {
            // With fewer than four bytes after it, 0xFF is an ordinary part of value 255.
            // Otherwise FF 00 01 00 02 gives the single part 65538, which is how parts above 255
            // arise.
            if (data[at] == 0xFF && at + 5 <= size) {
                object.name.push_back(static_cast<std::uint32_t>(data[at + 1]) << 24 |
                                      static_cast<std::uint32_t>(data[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(data[at + 3]) << 8 | data[at + 4]);
                at += 5;
            } else {
                object.name.push_back(data[at++]);
            }
        }
        // If the input ends within the index, the object is still kept, with its value as
        // constructed.
        if (at < size) {
            const std::uint8_t v = data[at++];
            object.value.syntax =
                v & 1 ? vellox::SnmpSyntax::IpAddress : vellox::SnmpSyntax::Integer;
            object.value.number = v;
            object.value.address = {v, v, v, v};
        }
        objects.push_back(std::move(object));
    }
    // The query below searches by bisection, which needs this order; CompareOid must be the
    // comparison in both places.
    std::sort(objects.begin(), objects.end(),
              [](const auto& a, const auto& b) { return vellox::CompareOid(a.name, b.name) < 0; });
    return objects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A view with no terminating zero, so a parser that runs on past `size` reads outside the
    // input.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const vellox::ProcNetSocket& socket : vellox::ParseProcNetSockets(text)) {
        if (socket.linuxState < 0 || socket.linuxState > 0xFF) __builtin_trap();
        if (socket.localAddress.size() != 4 && socket.localAddress.size() != 16) __builtin_trap();
    }
    // The results of this and the other bare calls are dropped: they are run only to show up
    // crashes and bad reads.
    vellox::ParseProcNetSnmp(text);
    vellox::SocketInodeOfLink(text);
    if (std::optional<vellox::ProcStat> stat = vellox::ParseProcStat(text)) {
        if (stat->comm.size() > size) __builtin_trap();
    }
    vellox::ParseStatusUids(text);
    vellox::ParseBootTime(text);
    vellox::ElfAbiVersion(text);
    vellox::ParseDpkgStatus(std::string(text));

    const std::vector<vellox::SnmpVarBind> objects = ObjectsFrom(data, size);
    // Answers each binding with the object that follows its name, whatever request type is passed
    // in. It holds `objects` by reference, so that vector must outlive it and stay unchanged.
    vellox::SnmpExtensionQueryProc query = [&objects](int, vellox::SnmpVarBindList* list, int*,
                                                      int*) {
        for (vellox::SnmpVarBind& binding : *list) {
            // upper_bound finds the first name strictly greater than the one asked for, passing
            // over duplicates. A walk that asks on from each answer therefore moves forward and
            // reaches the end.
            auto next = std::upper_bound(objects.begin(), objects.end(), binding.name,
                                         [](const vellox::Oid& n, const vellox::SnmpVarBind& o) {
                                             return vellox::CompareOid(n, o.name) < 0;
                                         });
            if (next == objects.end()) {
                binding.value.syntax = vellox::SnmpSyntax::EndOfMibView;
            } else {
                // Replaces name and value together. The answer may belong to another column or
                // table than the one asked about, so the collectors have to notice where their own
                // part ends.
                binding = *next;
            }
        }
        return true;
    };
    std::vector<vellox::NetstatEntry> entries;
    vellox::CollectTcpEntries(query, &entries);
    for (const vellox::NetstatEntry& e : entries) {
        // Index parts can be any 32-bit number, such as the 65538 above, so an entry may only come
        // out with a port that was checked against the range.
        if (e.localPort < 0 || e.localPort > 65535 || e.remotePort < 0 || e.remotePort > 65535) {
            __builtin_trap();
        }
    }
    vellox::CollectUdpEntries(query, &entries);
    return 0;
}
