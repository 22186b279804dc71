#pragma once
// What the Netstat page shows, without the page: the agent's start-up, the
// refresh worker that walks the tables and hands the rows over one by one,
// the address, port and owner texts and the host-name cache.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/InetMibAgent.h"
#include "platform/IpAddress.h"
#include "platform/ProcFs.h"
#include "platform/Prompter.h"
#include "viewers/NameLookup.h"
#include "viewers/NetstatEntries.h"
#include "viewers/NetstatTable.h"

namespace vellox {

// Successful reverse look-ups as "key~name" entries, appended and never
// changed. The key of an IPv4 address is its number: the address as one
// 32-bit value whose lowest byte is the first octet; an IPv6 address's key is
// its text, which a number never equals.
class NameCache {
  public:
    enum class Lookup { Found, NotFound, MissingDelimiter };

    static std::uint32_t Number(const Ipv4Address& address);
    // The first entry for the key; an entry without "~" ends the search.
    Lookup Find(std::uint32_t number, std::string* name) const;
    Lookup Find(const std::string& key, std::string* name) const;
    void Add(std::uint32_t number, const std::string& name);
    void Add(const std::string& key, const std::string& name);
    void AddEntry(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& Entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
};

// Who can reach a listening socket, by the address it is bound to.
enum class ListenerReach { NotListening, AllAddresses, ThisComputerOnly, OneAddress };
ListenerReach ReachOfListener(const IpAddress& local);

// The texts of one list row.
struct NetstatRow {
    std::string protocol;
    std::string localAddress;
    std::string remoteAddress;
    std::string state;
    std::string owner;     // "name (PID)", or "—" when no owner can be seen
    std::string ownerTip;  // why the owner is "—"
    // A listener's local address ends in a mark of its reach, which the tip
    // explains.
    ListenerReach reach = ListenerReach::NotListening;
    std::string localTip;
};

// Enable states of the main window's Refresh, Resolve host and Show only
// established connections commands.
struct NetstatCommandStates {
    bool refresh = true;
    bool resolveHost = true;
    bool establishedOnly = true;
};

// The page's side of a refresh. The worker calls it from its own thread; each
// call must be done on the user-interface thread before it returns.
class NetstatSink {
  public:
    virtual ~NetstatSink() = default;
    virtual NetstatCommandStates GetCommandStates() = 0;
    virtual void SetCommandStates(const NetstatCommandStates& states) = 0;
    // Appends a row (`index` counts the rows this refresh inserted).
    virtual void InsertRow(int index, const NetstatRow& row) = 0;
};

using AgentLoader = std::function<int(const std::string& moduleName, AgentEntryPoints*)>;

struct NetstatEnvironment {
    Prompter* prompter = nullptr;  // null: messages are not shown
    NameLookup* lookup = nullptr;  // null: the system's resolver and service database
    AgentLoader loadAgent = LoadAgentModule;
    // The time reference handed to the agent (milliseconds since boot).
    std::function<std::uint32_t()> tickCount;
    // Where the owners' names are read (the folder that stands for /proc).
    std::string procRoot = "/proc";
    // The user who looks (unset: the program's effective user); root sees
    // the owner of every socket a process holds.
    std::optional<uid_t> viewerUid;
};

class NetstatSource {
  public:
    // Starts the agent; a failure shows its message and leaves the source not ready.
    explicit NetstatSource(NetstatEnvironment environment);

    bool LoadInetMibEntryPoints();
    bool IsReady() const { return ready_; }
    bool IsBusy() const { return busy_.load(); }

    // The page's two display flags, stored by its Refresh.
    void SetFlags(bool resolve, bool establishedOnly);
    bool ResolveFlag() const { return resolve_.load(); }
    bool EstablishedOnlyFlag() const { return establishedOnly_.load(); }

    // One refresh worker's run: ends at once when another runs; otherwise
    // walks both tables and hands the rows to `sink`.
    void RunRefresh(NetstatSink& sink);

    // At most 255 characters. The name cache has no lock: only the worker
    // that holds the busy flag may call this while a refresh runs.
    std::string FormatAddress(bool isLocal, const Ipv4Address& address, bool resolve);
    // An IPv4 address as above; an IPv6 address in brackets around its
    // RFC 5952 text, or its host name.
    std::string FormatAddress(bool isLocal, const IpAddress& address, bool resolve);
    std::string FormatPort(int port, const std::string& protocol);
    // "name (PID)" of the process; "—" for PID 0 (no owner the viewer may
    // see) or a process whose name cannot be read, with the reason in `tip`.
    std::string FormatOwner(std::uint32_t pid, std::string* tip = nullptr);

    const NameCache& Cache() const { return cache_; }
    NameCache& Cache() { return cache_; }

  private:
    void Warn(const std::string& text);
    std::string EndpointText(bool isLocal, const IpAddress& address, bool resolve,
                             const std::string& portText);
    std::string LookedUpName(const std::string& key, bool* found);
    NetstatRow TcpRowTexts(const NetstatEntry& entry, bool resolve);
    void MarkListener(const NetstatEntry& entry, NetstatRow* row);
    NetstatRow UdpRowTexts(const NetstatEntry& entry, bool resolve);

    NetstatEnvironment env_;
    SystemNameLookup systemLookup_;  // when the environment names none
    AgentEntryPoints agent_;
    bool ready_ = true;
    std::atomic<bool> resolve_{false};
    std::atomic<bool> establishedOnly_{false};
    std::atomic<bool> busy_{false};
    NameCache cache_;
    ProcFs processes_;
    bool viewerIsRoot_ = false;
};

// Milliseconds since boot, cut to 32 bits.
std::uint32_t TickCountMs();

}  // namespace vellox
