/*
 * Builds the TCP and UDP socket lists by joining walks of the IPv4-only tables, which name no
 * owner, with walks of the newer tables, which do. Each collector runs its walks first, loads the
 * newer rows into a Matcher, then goes through the IPv4-only rows in order, and each of them takes
 * one newer row with the same ends. The rows left untaken are appended last. Adding must be
 * finished before taking, and taking before appending, because the taken marks keep a matched
 * socket from being listed twice. When a walk fails, the output list is left empty.
 */
#include "viewers/NetstatEntries.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "viewers/NetstatTable.h"

namespace vellox {

namespace {

// The octets are copied in memory order without a swap, so the first octet lies at the lowest
// address on every host.
IpAddress FromOctets(const Ipv4Address& octets) {
    std::uint32_t v4 = 0;
    std::memcpy(&v4, octets.data(), 4);
    return IpAddress::FromV4(v4);
}

// Only the address is unmapped; the row keeps its type. The collectors pass that type to
// Matcher::Add, so a mapped IPv6 socket is shown as IPv4 but is not matched with an IPv4-only row.
IpAddress Shown(const InetEndpoint& endpoint) {
    if (endpoint.address.IsV6()) return IpAddress::FromV6Unmapped(endpoint.address.bytes());
    return endpoint.address;
}

// The ends of an IPv4 socket as one key.
struct EndsKey {
    std::uint64_t local;   // address << 16 | port
    std::uint64_t remote;  // the same
    bool operator==(const EndsKey&) const = default;
};
struct EndsKeyHash {
    std::size_t operator()(const EndsKey& key) const {
        // Multiplying one end makes the hash depend on which end is which. A plain XOR would give
        // 0 for every socket whose two ends are equal, and the same value for swapped ends.
        return std::hash<std::uint64_t>()(key.local * 0x9E3779B97F4A7C15ULL ^ key.remote);
    }
};

// The address fills bits 16 to 47 and the port bits 0 to 15. The 16-bit cast keeps a port outside
// the range from spilling into the address: 65616 would count as 80.
std::uint64_t EndKey(const IpAddress& address, int port) {
    return static_cast<std::uint64_t>(address.V4NetworkOrder()) << 16 |
           static_cast<std::uint16_t>(port);
}

// The newer tables' rows not yet matched to an IPv4-only row, by their ends.
// A row of the IPv4-only table takes the first free one with its ends.
class Matcher {
  public:
    // Each row is stored, but only an IPv4 row enters byEnds_. The others can never be taken and
    // so reach AppendRest.
    void Add(const NetstatEntry& entry, bool ipv4) {
        const std::size_t at = entries_.size();
        entries_.push_back(entry);
        taken_.push_back(false);
        next_.push_back(kNone);
        if (!ipv4) return;
        // Rows with the same ends stay in walk order (instance order for UDP).
        auto [chain, added] = byEnds_.try_emplace(Key(entry), Chain{at, at});
        if (!added) {
            // The row goes on the tail of its chain. With rows 0, 3 and 5 sharing their ends,
            // first stays 0, last becomes 5, and next_ leads from 0 to 3 to 5.
            next_[chain->second.last] = at;
            chain->second.last = at;
        }
    }
    // The owner of the matching row, which is then taken; 0 when none matches.
    std::uint32_t Take(const NetstatEntry& legacy) {
        auto chain = byEnds_.find(Key(legacy));
        if (chain == byEnds_.end()) return 0;
        for (std::size_t at = chain->second.first; at != kNone; at = next_[at]) {
            if (!taken_[at]) {
                // The row is marked even when its owner is 0, so a second IPv4-only row with the
                // same ends moves on to the next row of the chain.
                taken_[at] = true;
                return entries_[at].process;
            }
        }
        return 0;
    }
    void AppendRest(std::vector<NetstatEntry>* out) const {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!taken_[i]) out->push_back(entries_[i]);
        }
    }

  private:
    static EndsKey Key(const NetstatEntry& e) {
        return {EndKey(e.localAddress, e.localPort), EndKey(e.remoteAddress, e.remotePort)};
    }
    static constexpr std::size_t kNone = SIZE_MAX;
    struct Chain {
        std::size_t first;
        std::size_t last;
    };
    // These three vectors grow together in Add; one index names the same row in all of them.
    std::vector<NetstatEntry> entries_;
    std::vector<bool> taken_;
    std::vector<std::size_t> next_;  // the next row with the same ends
    std::unordered_map<EndsKey, Chain, EndsKeyHash> byEnds_;
};

}  // namespace

bool CollectTcpEntries(const SnmpExtensionQueryProc& query, std::vector<NetstatEntry>* entries) {
    entries->clear();
    std::vector<TcpConnRow> legacy;
    std::vector<TcpConnectionRow> connections;
    std::vector<TcpListenerRow> listeners;
    if (!WalkTcpConnTable(query, &legacy) || !WalkTcpConnectionTable(query, &connections) ||
        !WalkTcpListenerTable(query, &listeners)) {
        return false;
    }
    Matcher matcher;
    for (const TcpConnectionRow& row : connections) {
        NetstatEntry entry;
        entry.state = row.state;
        entry.localAddress = Shown(row.local);
        entry.localPort = row.local.port;
        entry.remoteAddress = Shown(row.remote);
        entry.remotePort = row.remote.port;
        entry.process = row.process;
        matcher.Add(entry, row.local.type == kInetAddressIpv4);
    }
    for (const TcpListenerRow& row : listeners) {
        NetstatEntry entry;
        entry.state = kTcpListen;
        entry.localAddress = Shown(row.local);
        entry.localPort = row.local.port;
        // A listener's far end: the zero address of its family, port 0.
        if (entry.localAddress.IsV6()) {
            const std::uint8_t zero[16] = {};
            entry.remoteAddress = IpAddress::FromV6(zero);
        }
        entry.process = row.process;
        matcher.Add(entry, row.local.type == kInetAddressIpv4);
    }
    // An upper bound: a matched socket is counted in both tables but listed once.
    entries->reserve(legacy.size() + connections.size() + listeners.size());
    for (const TcpConnRow& row : legacy) {
        NetstatEntry entry;
        entry.state = row.state;
        entry.localAddress = FromOctets(row.localAddress);
        entry.localPort = row.localPort;
        entry.remoteAddress = FromOctets(row.remoteAddress);
        entry.remotePort = row.remotePort;
        // Take reads the ends of the entry, so they must be filled in first. The state stays that
        // of the IPv4-only row.
        entry.process = matcher.Take(entry);
        entries->push_back(entry);
    }
    matcher.AppendRest(entries);
    return true;
}

bool CollectUdpEntries(const SnmpExtensionQueryProc& query, std::vector<NetstatEntry>* entries) {
    entries->clear();
    std::vector<UdpListenerRow> legacy;
    std::vector<UdpEndpointRow> endpoints;
    if (!WalkUdpTable(query, &legacy) || !WalkUdpEndpointTable(query, &endpoints)) return false;
    // udpTable knows only the local end, so a UDP row is matched by that.
    Matcher matcher;
    // The remote end of the row is not copied: both sides leave it at its default, which makes
    // that half of the key equal.
    for (const UdpEndpointRow& row : endpoints) {
        NetstatEntry entry;
        entry.localAddress = Shown(row.local);
        entry.localPort = row.local.port;
        entry.process = row.process;
        matcher.Add(entry, row.local.type == kInetAddressIpv4);
    }
    entries->reserve(legacy.size() + endpoints.size());
    for (const UdpListenerRow& row : legacy) {
        NetstatEntry entry;
        entry.localAddress = FromOctets(row.localAddress);
        entry.localPort = row.localPort;
        entry.process = matcher.Take(entry);
        entries->push_back(entry);
    }
    matcher.AppendRest(entries);
    return true;
}

}  // namespace vellox
