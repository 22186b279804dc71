// The system's reverse look-up, on the addresses every host names itself.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/HostResolver.h"

namespace vellox {
namespace {

bool ListedInHosts(const std::string& address) {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        if (line.rfind(address + " ", 0) == 0 || line.rfind(address + "\t", 0) == 0) return true;
    }
    return false;
}

// IPv4 and IPv6 (each where the hosts file names it): a name is required,
// never the address echoed back.
TEST(HostResolverTest, LoopbackHasANameInEitherFamilyAndNoResolverHasNone) {
    struct Case {
        const char* address;
        const char* listed;  // the hosts entry the name comes from
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}};
    int looked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        if (!ListedInHosts(c.listed)) continue;
        const IpAddress address = *IpAddress::Parse(c.address);
        std::string name = SystemHostResolver().ReverseLookup(address);
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, c.address);
        EXPECT_EQ(NoHostResolver().ReverseLookup(address), "");
        ++looked;
    }
    if (looked == 0) GTEST_SKIP() << "127.0.0.1 has no entry in /etc/hosts";
}

}  // namespace
}  // namespace vellox
