#pragma once
// Reverse name look-ups off the monitor thread: a few workers ask the
// resolver, a bounded cache keeps names and misses for a while, and a reader
// waits for a name only until its own deadline. A look-up that never comes
// back only keeps its worker; the names of later addresses still come from
// the other workers or the cache.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/HostResolver.h"
#include "platform/IpAddress.h"

namespace vellox {

inline constexpr std::size_t kMaxHostNameLength = 255;

// The host name of an address, made safe to print; empty when there is none.
std::string ResolveHost(const IpAddress& address);
// Every byte outside printable ASCII becomes '?', and the text is cut at 255
// characters, so that no name can start a line or a record of its own.
std::string SanitizeHostName(std::string_view name);

// How long a report waits for its attacker's name.
inline constexpr int kNameLookupTimeLimitMs = 1000;

struct NameResolverLimits {
    int workers = 4;
    std::int64_t nameLifetimeMs = 10 * 60 * 1000;  // a found name
    std::int64_t missLifetimeMs = 60 * 1000;       // an address without name
    std::size_t maxEntries = 4096;                 // cache, look-ups in flight included
    std::size_t maxQueued = 1024;                  // waiting for a worker
};

class NameResolver {
  public:
    // `resolver` must outlive every worker, which may be later than this
    // object when a look-up hangs: the workers end once it returns.
    explicit NameResolver(HostResolver& resolver, NameResolverLimits limits = {});
    ~NameResolver();
    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    // Starts a look-up unless the cache has the address or one is running;
    // never waits. A full queue drops the request (that report has no name).
    void Request(const IpAddress& address);
    // The address's name (made safe to print), "" when there is none or it
    // has not come by `deadline`.
    std::string Await(const IpAddress& address, std::chrono::steady_clock::time_point deadline);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vellox
