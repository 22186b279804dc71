// The system's reverse look-up, on the one address every host names itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/HostResolver.h"

namespace vellox {
namespace {

TEST(HostResolverTest, LoopbackHasANameAndNoResolverHasNone) {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    bool listed = false;
    while (std::getline(hosts, line)) listed = listed || line.rfind("127.0.0.1", 0) == 0;
    if (!listed) GTEST_SKIP() << "127.0.0.1 has no entry in /etc/hosts";

    SystemHostResolver system;
    std::string name = system.ReverseLookup(IpAddress::FromV4(htonl(INADDR_LOOPBACK)));
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "127.0.0.1");  // a name is required, never the address echoed back

    NoHostResolver none;
    EXPECT_EQ(none.ReverseLookup(IpAddress::FromV4(htonl(INADDR_LOOPBACK))), "");
}

TEST(HostResolverTest, IpV6LoopbackIsLookedUpAsIpV6) {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    bool listed = false;
    while (std::getline(hosts, line)) listed = listed || line.rfind("::1", 0) == 0;
    if (!listed) GTEST_SKIP() << "::1 has no entry in /etc/hosts";
    std::string name = SystemHostResolver().ReverseLookup(*IpAddress::Parse("::1"));
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "::1");
}

}  // namespace
}  // namespace vellox
