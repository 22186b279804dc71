#include "platform/LinkWatch.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace vellox {
namespace {

// Appends one rtnetlink message of `type` with `body` and, for a link, its name.
void Append(std::vector<std::uint8_t>& datagram, std::uint16_t type, const void* body,
            std::size_t bodySize, const char* name = nullptr) {
    const std::size_t nameSize = name ? std::strlen(name) + 1 : 0;
    const std::size_t attribute = name ? RTA_SPACE(nameSize) : 0;
    const std::size_t length = NLMSG_LENGTH(bodySize) + attribute;
    const std::size_t at = datagram.size();
    datagram.resize(at + NLMSG_ALIGN(length));
    auto* header = reinterpret_cast<nlmsghdr*>(datagram.data() + at);
    header->nlmsg_len = static_cast<std::uint32_t>(length);
    header->nlmsg_type = type;
    std::memcpy(NLMSG_DATA(header), body, bodySize);
    if (name) {
        auto* rta = reinterpret_cast<rtattr*>(static_cast<std::uint8_t*>(NLMSG_DATA(header)) +
                                              NLMSG_ALIGN(bodySize));
        rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(nameSize));
        rta->rta_type = IFLA_IFNAME;
        std::memcpy(RTA_DATA(rta), name, nameSize);
    }
}

TEST(LinkNewsTest, TakesLinksAndAddressesAndPassesOverTheRest) {
    std::vector<std::uint8_t> datagram;
    ifinfomsg link{};
    link.ifi_index = 7;
    Append(datagram, RTM_NEWLINK, &link, sizeof link, "eth9");
    rtmsg route{};
    Append(datagram, RTM_NEWROUTE, &route, sizeof route);
    ifaddrmsg address{};
    address.ifa_index = 7;
    Append(datagram, RTM_DELADDR, &address, sizeof address);
    link.ifi_index = 8;
    Append(datagram, RTM_DELLINK, &link, sizeof link, "eth10");
    // A message that claims more than the datagram holds ends the reading.
    const std::size_t cut = datagram.size();
    Append(datagram, RTM_NEWLINK, &link, sizeof link, "cut");
    reinterpret_cast<nlmsghdr*>(datagram.data() + cut)->nlmsg_len = 4096;

    std::vector<LinkNews> news;
    ParseLinkNews(datagram.data(), datagram.size(), news);
    ASSERT_EQ(news.size(), 3u);
    EXPECT_EQ(news[0].kind, LinkNews::Kind::Link);
    EXPECT_EQ(news[0].index, 7);
    EXPECT_EQ(news[0].name, "eth9");
    EXPECT_EQ(news[1].kind, LinkNews::Kind::Address);
    EXPECT_EQ(news[1].index, 7);
    EXPECT_EQ(news[2].kind, LinkNews::Kind::LinkRemoved);
    EXPECT_EQ(news[2].name, "eth10");
}

}  // namespace
}  // namespace vellox
