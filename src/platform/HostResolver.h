#pragma once
// Reverse host-name look-up of an IPv4 address.
#include <cstdint>
#include <string>

namespace vellox {

class HostResolver {
  public:
    virtual ~HostResolver() = default;
    // The host name of `addressNetworkOrder`, or the empty text when there is none.
    virtual std::string ReverseLookup(std::uint32_t addressNetworkOrder) = 0;
};

// Asks the system's resolver (getnameinfo, a name required); blocks until it answers.
class SystemHostResolver : public HostResolver {
  public:
    std::string ReverseLookup(std::uint32_t addressNetworkOrder) override;
};

// Never looks anything up: every address has no name.
class NoHostResolver : public HostResolver {
  public:
    std::string ReverseLookup(std::uint32_t) override { return {}; }
};

}  // namespace vellox
