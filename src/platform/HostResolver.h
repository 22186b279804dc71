#pragma once
// Reverse host-name look-up of an IPv4 or IPv6 address.
#include <string>

#include "platform/IpAddress.h"

namespace vellox {

class HostResolver {
  public:
    virtual ~HostResolver() = default;
    // The host name of `address`, or the empty text when there is none.
    virtual std::string ReverseLookup(const IpAddress& address) = 0;
};

// Asks the system's resolver (getnameinfo, a name required); blocks until it answers.
class SystemHostResolver : public HostResolver {
  public:
    std::string ReverseLookup(const IpAddress& address) override;
};

// Never looks anything up: every address has no name.
class NoHostResolver : public HostResolver {
  public:
    std::string ReverseLookup(const IpAddress&) override { return {}; }
};

}  // namespace vellox
