#pragma once
// Host and service names for the connection table. The system version asks
// the resolver and reads the service database once; tests give their own
// answers.
#include <string>

#include "platform/IpAddress.h"
#include "viewers/NetstatTable.h"

namespace vellox {

class NameLookup {
  public:
    virtual ~NameLookup() = default;
    virtual std::string LocalHostName() = 0;
    // The name a reverse look-up of the address gives; false when none.
    virtual bool ReverseLookup(const Ipv4Address& address, std::string* name) = 0;
    // The same for an IPv6 address.
    virtual bool ReverseLookupV6(const IpAddress& address, std::string* name) = 0;
    // The service database's name for the port ("tcp" or "udp"); false when none.
    virtual bool ServiceName(int port, const std::string& protocol, std::string* name) = 0;
};

class SystemNameLookup : public NameLookup {
  public:
    std::string LocalHostName() override;
    bool ReverseLookup(const Ipv4Address& address, std::string* name) override;
    bool ReverseLookupV6(const IpAddress& address, std::string* name) override;
    // From a copy of the whole database, read at the first call: a refresh
    // asks for thousands of ports, and every ask of the system's own call
    // reads the database again.
    bool ServiceName(int port, const std::string& protocol, std::string* name) override;
};

}  // namespace vellox
