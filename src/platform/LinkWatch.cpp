#include "platform/LinkWatch.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellox {

LinkWatch::~LinkWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool LinkWatch::Open(std::string& error) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        error = std::string("no netlink socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = std::string("cannot listen to the interfaces' news: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool LinkWatch::Read(int wake, std::vector<LinkNews>& news, bool& overflowed) {
    if (fd_ < 0) return false;
    pollfd ready[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(ready, wake >= 0 ? 2 : 1, -1) < 0) return errno == EINTR;
    alignas(nlmsghdr) std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
        if (size > 0) {
            ParseLinkNews(buffer, static_cast<std::size_t>(size), news);
            continue;
        }
        if (size < 0 && errno == ENOBUFS) {
            overflowed = true;
            continue;
        }
        if (size < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;
    }
}

void ParseLinkNews(const std::uint8_t* data, std::size_t size, std::vector<LinkNews>& news) {
    auto length = static_cast<int>(size);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
        LinkNews item;
        switch (message->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK: {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
                const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
                item.kind = message->nlmsg_type == RTM_DELLINK ? LinkNews::Kind::LinkRemoved
                                                               : LinkNews::Kind::Link;
                item.index = info->ifi_index;
                int rest = static_cast<int>(IFLA_PAYLOAD(message));
                for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, rest);
                     attribute = RTA_NEXT(attribute, rest)) {
                    if (attribute->rta_type != IFLA_IFNAME) continue;
                    const char* text = static_cast<const char*>(RTA_DATA(attribute));
                    item.name.assign(text, strnlen(text, RTA_PAYLOAD(attribute)));
                }
                break;
            }
            case RTM_NEWADDR:
            case RTM_DELADDR: {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) continue;
                item.kind = LinkNews::Kind::Address;
                item.index = static_cast<int>(
                    static_cast<const ifaddrmsg*>(NLMSG_DATA(message))->ifa_index);
                break;
            }
            default:
                continue;
        }
        news.push_back(std::move(item));
    }
}

}  // namespace vellox
