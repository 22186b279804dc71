/*
 * Turns the socket entries gathered from the agent into display texts and hands them to a sink row
 * by row. Construction loads the agent's entry points and then starts it; a failure in either step
 * clears the ready flag, which a refresh checks before it asks the agent for anything. A refresh
 * takes the busy flag, disables the commands, reads the display flags, and lists the TCP entries
 * followed by the UDP ones. Addresses pass through a host-name cache that outlives the refresh and
 * has no lock of its own, so the busy flag is what keeps two workers out of it.
 */
#include "viewers/NetstatSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "viewers/ProcessList.h"
#include "viewers/TextFormat.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

// Applied to the address alone, before the port and the reach mark are appended, so a finished
// cell can be longer.
constexpr std::size_t kMaxAddressText = 255;

// Names for TCP ports the service database may not know.
struct BuiltInPort {
    int port;
    const char* name;
};
constexpr BuiltInPort kBuiltInTcpPorts[] = {
    {21, "ftp"}, {23, "telnet"}, {25, "smtp"}, {80, "http"}, {110, "mail"}};

bool IsZero(const Ipv4Address& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0; }
bool IsLoopbackHost(const Ipv4Address& a) {
    return a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1;
}

std::string Dotted(const Ipv4Address& a) {
    return FormatText("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

}  // namespace

ListenerReach ReachOfListener(const IpAddress& local) {
    static const IpAddress kAnyV6 = *IpAddress::Parse("::");
    static const IpAddress kLoopbackV6 = *IpAddress::Parse("::1");
    if (local == IpAddress() || local == kAnyV6) return ListenerReach::AllAddresses;
    // All of 127.0.0.0/8 stays on this computer, not only 127.0.0.1.
    if ((local.IsV4() && local.bytes()[0] == 127) || local == kLoopbackV6) {
        return ListenerReach::ThisComputerOnly;
    }
    return ListenerReach::OneAddress;
}

std::uint32_t NameCache::Number(const Ipv4Address& address) {
    return static_cast<std::uint32_t>(address[0]) | static_cast<std::uint32_t>(address[1]) << 8 |
           static_cast<std::uint32_t>(address[2]) << 16 |
           static_cast<std::uint32_t>(address[3]) << 24;
}

NameCache::Lookup NameCache::Find(std::uint32_t number, std::string* name) const {
    return Find(std::to_string(number), name);
}

// A linear search in insertion order, so the oldest of two entries with the same key wins. The
// split is at the first "~": "16777343~a~b" yields the name "a~b". The name is written only when
// the result is Found.
NameCache::Lookup NameCache::Find(const std::string& key, std::string* name) const {
    for (const std::string& entry : entries_) {
        std::size_t tilde = entry.find('~');
        if (tilde == std::string::npos) return Lookup::MissingDelimiter;
        if (entry.compare(0, tilde, key) == 0 && tilde == key.size()) {
            *name = entry.substr(tilde + 1);
            return Lookup::Found;
        }
    }
    return Lookup::NotFound;
}

void NameCache::Add(std::uint32_t number, const std::string& name) {
    Add(std::to_string(number), name);
}

void NameCache::Add(const std::string& key, const std::string& name) {
    entries_.push_back(key + "~" + name);
}

std::uint32_t TickCountMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

// The parameter has been moved from by the time processes_ is built, so the folder is read from
// env_, which is declared earlier and therefore initialized first.
NetstatSource::NetstatSource(NetstatEnvironment environment)
    : env_(std::move(environment)), processes_(env_.procRoot) {
    viewerIsRoot_ = env_.viewerUid.value_or(::geteuid()) == 0;
    if (!env_.tickCount) env_.tickCount = TickCountMs;
    // Points into this object. That holds for its whole life, because the atomic members make the
    // class impossible to copy or move.
    if (!env_.lookup) env_.lookup = &systemLookup_;
    // POSIX sockets need no start, so the socket-library step cannot fail here.
    if (!LoadInetMibEntryPoints()) {
        ready_ = false;
        return;
    }
    // Runs only after both entry points were found, so init can be called here without a check.
    if (!agent_.init(env_.tickCount(), nullptr, nullptr)) {
        Warn(viewer_text::kAgentInitFailed);
        ready_ = false;
    }
}

void NetstatSource::Warn(const std::string& text) {
    if (env_.prompter) {
        env_.prompter->Show(text, viewer_text::kCaption, PromptButtons::Ok, PromptIcon::Warning);
    }
}

// An empty loader counts as a missing module (ENOENT). The result is gathered in a local and moved
// to agent_ only when both entry points exist, so a failed load leaves agent_ as it was. This
// neither starts the agent nor changes the ready flag; the constructor does both.
bool NetstatSource::LoadInetMibEntryPoints() {
    AgentEntryPoints found;
    int error = env_.loadAgent ? env_.loadAgent(kInetMibModuleName, &found) : ENOENT;
    if (error != 0) {
        Warn(FormatText(viewer_text::kLoadLibraryFailed, error));
        return false;
    }
    // A module without one of the entry points: the look-up's error is "not found".
    if (!found.query) {
        Warn(FormatText(viewer_text::kQueryEntryMissing, ENOENT));
        return false;
    }
    if (!found.init) {
        Warn(FormatText(viewer_text::kInitEntryMissing, ENOENT));
        return false;
    }
    agent_ = std::move(found);
    return true;
}

// A running refresh has already taken its own copies, so new values count from the next run.
void NetstatSource::SetFlags(bool resolve, bool establishedOnly) {
    resolve_.store(resolve);
    establishedOnly_.store(establishedOnly);
}

std::string NetstatSource::FormatAddress(bool isLocal, const Ipv4Address& address, bool resolve) {
    std::string text;
    if (IsZero(address)) {
        text = isLocal ? env_.lookup->LocalHostName() : Dotted(address);
    } else if (IsLoopbackHost(address)) {
        text = isLocal ? env_.lookup->LocalHostName() : viewer_text::kLocalhost;
    } else if (!resolve) {
        text = Dotted(address);
    } else {
        const std::string key = std::to_string(NameCache::Number(address));
        bool cached = false;
        text = LookedUpName(key, &cached);
        if (!cached) {
            // A failed look-up is not kept, so the next refresh asks again.
            if (env_.lookup->ReverseLookup(address, &text)) {
                cache_.Add(key, text);
            } else {
                text = Dotted(address);
            }
        }
    }
    // The cache holds the full name; the cut is made again on each use.
    if (text.size() > kMaxAddressText) text.resize(kMaxAddressText);
    return text;
}

// A malformed cache entry shows a warning and then counts as a miss, so the caller goes on to ask
// the resolver.
std::string NetstatSource::LookedUpName(const std::string& key, bool* found) {
    std::string name;
    const NameCache::Lookup lookup = cache_.Find(key, &name);
    if (lookup == NameCache::Lookup::MissingDelimiter) Warn(viewer_text::kCacheDelimiterMissing);
    *found = lookup == NameCache::Lookup::Found;
    return name;
}

// Unlike the IPv4 form, "::" and "::1" keep their bracketed text on the local side too, and are
// never looked up.
std::string NetstatSource::FormatAddress(bool isLocal, const IpAddress& address, bool resolve) {
    if (address.IsV4()) {
        Ipv4Address octets;
        std::memcpy(octets.data(), address.bytes(), 4);
        return FormatAddress(isLocal, octets, resolve);
    }
    // The text alone would run into the port: "[2001:db8::1]:80".
    const std::string literal = FormatText(viewer_text::kIpv6AddressFormat, address.Text().c_str());
    static const IpAddress kUnspecified = *IpAddress::Parse("::");
    static const IpAddress kLoopback = *IpAddress::Parse("::1");
    if (!resolve || address == kUnspecified || address == kLoopback) return literal;
    const std::string key = address.Text();
    bool cached = false;
    std::string text = LookedUpName(key, &cached);
    if (!cached) {
        if (!env_.lookup->ReverseLookupV6(address, &text)) return literal;
        cache_.Add(key, text);
    }
    if (text.size() > kMaxAddressText) text.resize(kMaxAddressText);
    return text;
}

// The tip is written only when no owner can be named, and tells three cases apart: a PID whose
// stat cannot be read is taken as ended, PID 0 seen by root means no owner, and PID 0 seen by
// another user means a hidden one.
std::string NetstatSource::FormatOwner(std::uint32_t pid, std::string* tip) {
    using namespace viewer_text;
    std::optional<ProcStat> stat;
    if (pid != 0) stat = processes_.ReadStat(pid);
    if (stat) return FormatText(kOwnerFormat, OneLine(stat->comm).c_str(), pid);
    if (tip != nullptr) {
        *tip = pid != 0 ? kOwnerEndedTip : viewerIsRoot_ ? kNoOwnerTip : kOwnerHiddenTip;
    }
    return kHiddenValue;
}

// The service database goes first; the built-in names are a fallback for TCP alone. If the
// database knows neither, port 80 reads "http" for TCP but "80" for UDP.
std::string NetstatSource::FormatPort(int port, const std::string& protocol) {
    std::string name;
    if (env_.lookup->ServiceName(port, protocol, &name)) return name;
    if (protocol == "tcp") {
        for (const BuiltInPort& builtIn : kBuiltInTcpPorts) {
            if (builtIn.port == port) return builtIn.name;
        }
    }
    return FormatText("%d", port);
}

std::string NetstatSource::EndpointText(bool isLocal, const IpAddress& address, bool resolve,
                                        const std::string& portText) {
    return FormatText(viewer_text::kAddressPortFormat,
                      FormatAddress(isLocal, address, resolve).c_str(), portText.c_str());
}

NetstatRow NetstatSource::TcpRowTexts(const NetstatEntry& entry, bool resolve) {
    NetstatRow texts;
    texts.protocol = viewer_text::kProtocolTcp;
    texts.localAddress =
        EndpointText(true, entry.localAddress, resolve, FormatPort(entry.localPort, "tcp"));
    static const IpAddress kZeroV4;
    static const IpAddress kZeroV6 = *IpAddress::Parse("::");
    // Both zero forms count as no peer, and the port is then a fixed text instead of a look-up of
    // port 0.
    const bool noRemote = entry.remoteAddress == kZeroV4 || entry.remoteAddress == kZeroV6;
    texts.remoteAddress =
        EndpointText(false, entry.remoteAddress, resolve,
                     noRemote ? viewer_text::kNoRemotePort : FormatPort(entry.remotePort, "tcp"));
    texts.state = TcpStateName(entry.state);
    if (entry.state == kTcpListen) MarkListener(entry, &texts);
    return texts;
}

// Appends to the local address, so that text must be complete before the call, and a second call
// would add a second mark.
void NetstatSource::MarkListener(const NetstatEntry& entry, NetstatRow* row) {
    using namespace viewer_text;
    row->reach = ReachOfListener(entry.localAddress);
    switch (row->reach) {
        case ListenerReach::AllAddresses:
            row->localAddress += kReachAllAddresses;
            row->localTip = kReachAllAddressesTip;
            break;
        case ListenerReach::ThisComputerOnly:
            row->localAddress += kReachThisComputer;
            row->localTip = kReachThisComputerTip;
            break;
        case ListenerReach::OneAddress:
            row->localAddress += kReachOneAddress;
            // The tip gives the numeric address, which the cell may have replaced with a host
            // name.
            row->localTip = FormatText(kReachOneAddressTip, entry.localAddress.Text().c_str());
            break;
        case ListenerReach::NotListening:
            break;
    }
}

// UDP has no listen state to test, so each entry is marked as a listener. The remote cell is a
// fixed text whatever the entry holds.
NetstatRow NetstatSource::UdpRowTexts(const NetstatEntry& entry, bool resolve) {
    NetstatRow texts;
    texts.protocol = viewer_text::kProtocolUdp;
    texts.localAddress =
        EndpointText(true, entry.localAddress, resolve, FormatPort(entry.localPort, "udp"));
    texts.remoteAddress = viewer_text::kUdpRemoteAddress;
    texts.state = viewer_text::kUdpState;
    MarkListener(entry, &texts);
    return texts;
}

void NetstatSource::RunRefresh(NetstatSink& sink) {
    bool expected = false;
    // A worker that loses this exchange returns before it touches the sink.
    if (!busy_.compare_exchange_strong(expected, true)) return;
    const NetstatCommandStates saved = sink.GetCommandStates();
    sink.SetCommandStates({false, false, false});
    // Read once, so that all rows of one run follow the same settings.
    const bool resolve = resolve_.load();
    const bool establishedOnly = establishedOnly_.load();

    // The busy flag is cleared before the commands come back; otherwise a refresh started from a
    // just enabled command could find it still set and end at once.
    auto finish = [&](const NetstatCommandStates& states) {
        busy_.store(false);
        sink.SetCommandStates(states);
    };
    if (!ready_) {
        Warn(viewer_text::kNotReady);
        finish(saved);
        return;
    }
    // A process owns many sockets: its name is read once a refresh.
    struct OwnerTexts {
        std::string text;
        std::string tip;
    };
    std::unordered_map<std::uint32_t, OwnerTexts> owners;
    auto setOwner = [&](std::uint32_t pid, NetstatRow* row) {
        auto [at, added] = owners.try_emplace(pid);
        // Failures are remembered as well, PID 0 included, so sockets without a visible owner cost
        // one look-up in total.
        if (added) at->second.text = FormatOwner(pid, &at->second.tip);
        row->owner = at->second.text;
        row->ownerTip = at->second.tip;
    };
    std::vector<NetstatEntry> tcp;
    if (!CollectTcpEntries(agent_.query, &tcp)) {
        finish(saved);
        return;
    }
    // Counts inserted rows, not entries, and runs on into the UDP part: after 5 TCP rows the first
    // UDP row gets index 5.
    int index = 0;
    for (const NetstatEntry& entry : tcp) {
        if (establishedOnly && entry.state != kTcpEstablished) continue;
        NetstatRow row = TcpRowTexts(entry, resolve);
        setOwner(entry.process, &row);
        sink.InsertRow(index++, row);
    }
    // No UDP entry can be established, so that walk is skipped.
    if (establishedOnly) {
        finish(saved);
        return;
    }
    std::vector<NetstatEntry> udp;
    if (!CollectUdpEntries(agent_.query, &udp)) {
        // The TCP rows stay; the commands come back enabled.
        finish(NetstatCommandStates{});
        return;
    }
    for (const NetstatEntry& entry : udp) {
        NetstatRow row = UdpRowTexts(entry, resolve);
        setOwner(entry.process, &row);
        sink.InsertRow(index++, row);
    }
    finish(saved);
}

}  // namespace vellox
