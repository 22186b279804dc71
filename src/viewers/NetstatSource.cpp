#include "viewers/NetstatSource.h"

#include <cerrno>
#include <ctime>

#include "viewers/TextFormat.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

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

std::uint32_t NameCache::Number(const Ipv4Address& address) {
    return static_cast<std::uint32_t>(address[0]) | static_cast<std::uint32_t>(address[1]) << 8 |
           static_cast<std::uint32_t>(address[2]) << 16 |
           static_cast<std::uint32_t>(address[3]) << 24;
}

NameCache::Lookup NameCache::Find(std::uint32_t number, std::string* name) const {
    const std::string key = std::to_string(number);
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
    entries_.push_back(std::to_string(number) + "~" + name);
}

std::uint32_t TickCountMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

NetstatSource::NetstatSource(NetstatEnvironment environment) : env_(std::move(environment)) {
    if (!env_.tickCount) env_.tickCount = TickCountMs;
    if (!env_.lookup) env_.lookup = &systemLookup_;
    // POSIX sockets need no start, so the socket-library step cannot fail here.
    if (!LoadInetMibEntryPoints()) {
        ready_ = false;
        return;
    }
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
        const std::uint32_t number = NameCache::Number(address);
        NameCache::Lookup found = cache_.Find(number, &text);
        if (found == NameCache::Lookup::MissingDelimiter) Warn(viewer_text::kCacheDelimiterMissing);
        if (found != NameCache::Lookup::Found) {
            // A failed look-up is not kept, so the next refresh asks again.
            if (env_.lookup->ReverseLookup(address, &text)) {
                cache_.Add(number, text);
            } else {
                text = Dotted(address);
            }
        }
    }
    if (text.size() > kMaxAddressText) text.resize(kMaxAddressText);
    return text;
}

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

std::string NetstatSource::EndpointText(bool isLocal, const Ipv4Address& address, bool resolve,
                                        const std::string& portText) {
    return FormatText(viewer_text::kAddressPortFormat,
                      FormatAddress(isLocal, address, resolve).c_str(), portText.c_str());
}

NetstatRow NetstatSource::TcpRowTexts(const TcpConnRow& row, bool resolve) {
    NetstatRow texts;
    texts.protocol = viewer_text::kProtocolTcp;
    texts.localAddress =
        EndpointText(true, row.localAddress, resolve, FormatPort(row.localPort, "tcp"));
    texts.remoteAddress = EndpointText(
        false, row.remoteAddress, resolve,
        IsZero(row.remoteAddress) ? viewer_text::kNoRemotePort : FormatPort(row.remotePort, "tcp"));
    texts.state = TcpStateName(row.state);
    return texts;
}

NetstatRow NetstatSource::UdpRowTexts(const UdpListenerRow& row, bool resolve) {
    NetstatRow texts;
    texts.protocol = viewer_text::kProtocolUdp;
    texts.localAddress =
        EndpointText(true, row.localAddress, resolve, FormatPort(row.localPort, "udp"));
    texts.remoteAddress = viewer_text::kUdpRemoteAddress;
    texts.state = viewer_text::kUdpState;
    return texts;
}

void NetstatSource::RunRefresh(NetstatSink& sink) {
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return;
    const NetstatCommandStates saved = sink.GetCommandStates();
    sink.SetCommandStates({false, false, false});
    const bool resolve = resolve_.load();
    const bool establishedOnly = establishedOnly_.load();

    auto finish = [&](const NetstatCommandStates& states) {
        busy_.store(false);
        sink.SetCommandStates(states);
    };
    if (!ready_) {
        Warn(viewer_text::kNotReady);
        finish(saved);
        return;
    }
    std::vector<TcpConnRow> tcpRows;
    if (!WalkTcpConnTable(agent_.query, &tcpRows)) {
        finish(saved);
        return;
    }
    int index = 0;
    for (const TcpConnRow& row : tcpRows) {
        if (establishedOnly && row.state != kTcpEstablished) continue;
        sink.InsertRow(index++, TcpRowTexts(row, resolve));
    }
    if (establishedOnly) {
        finish(saved);
        return;
    }
    std::vector<UdpListenerRow> udpRows;
    if (!WalkUdpTable(agent_.query, &udpRows)) {
        // The TCP rows stay; the commands come back enabled.
        finish(NetstatCommandStates{});
        return;
    }
    for (const UdpListenerRow& row : udpRows) sink.InsertRow(index++, UdpRowTexts(row, resolve));
    finish(saved);
}

}  // namespace vellox
