/*
 * Sends each datagram through a socket of the peer's family and reports failures as error numbers.
 * Open must come first; it makes the IPv4 socket, while SendTo adds the IPv6 one when it is
 * needed. SendTo builds the peer's address and leaves the choice of source address to SendOne.
 * Close drops both sockets and returns the object to its unopened state, from which it can be
 * opened again.
 */
#include "platform/UdpSender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellox {
namespace {

// One datagram to `to`, from `source` when it is given and of the same family.
ssize_t SendOne(int socket, const sockaddr* to, socklen_t toSize, const IpAddress* source,
                const std::uint8_t* data, std::size_t length) {
    iovec part{const_cast<std::uint8_t*>(data), length};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(to);
    message.msg_namelen = toSize;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Sized for the IPv6 structure, the larger of the two, so one buffer serves both families; it
    // is aligned because a cmsghdr is written straight into it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    if (source != nullptr) {
        message.msg_control = control;
        cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
        if (source->IsV6()) {
            // The interface index stays zero, which leaves the choice of interface to the system;
            // only the source address is fixed.
            in6_pktinfo info{};
            std::memcpy(&info.ipi6_addr, source->bytes(), 16);
            header->cmsg_level = IPPROTO_IPV6;
            header->cmsg_type = IPV6_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            // Set to the space for this family's structure, not to the buffer size, so that the
            // kernel doesn't read the unused rest as another header.
            message.msg_controllen = CMSG_SPACE(sizeof info);
        } else {
            in_pktinfo info{};
            info.ipi_spec_dst.s_addr = source->V4NetworkOrder();
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        }
    }
    ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    // Not an address this host may send from (a broadcast or multicast
    // destination, or one gone since): the system's own choice will do.
    if (sent < 0 && source != nullptr && (errno == EINVAL || errno == EADDRNOTAVAIL)) {
        // Without control data the same message goes out from an address of the system's choosing.
        // Other errors are returned without a second try.
        message.msg_control = nullptr;
        message.msg_controllen = 0;
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    }
    return sent;
}

}  // namespace

int SocketUdpSender::Open() {
    Close();
    // Set even when the socket can't be made: IPv6 peers can still be served, and IPv4 sends then
    // report the stored openError_.
    opened_ = true;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    openError_ = socket_ < 0 ? errno : 0;
    return openError_;
}

int SocketUdpSender::SendTo(const std::optional<IpAddress>& source, const IpAddress& address,
                            std::uint16_t port, const std::uint8_t* data, std::size_t length) {
    // Checked first, since the IPv6 branch would otherwise create a socket on an object that was
    // never opened or is already closed.
    if (!opened_) return EBADF;
    const IpAddress* from =
        source && source->IsV6() == address.IsV6() ? &*source : nullptr;
    ssize_t sent;
    if (address.IsV6()) {
        // Made on first use, so that a host without IPv6 still answers IPv4 peers.
        if (socket6_ < 0) socket6_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The descriptor stays -1 after a failure, so the next IPv6 send tries again.
        if (socket6_ < 0) return errno;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        std::memcpy(&to.sin6_addr, address.bytes(), 16);
        to.sin6_port = htons(port);
        sent = SendOne(socket6_, reinterpret_cast<const sockaddr*>(&to), sizeof to, from, data,
                       length);
    } else {
        if (socket_ < 0) return openError_ != 0 ? openError_ : EBADF;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address.V4NetworkOrder();
        to.sin_port = htons(port);
        sent = SendOne(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to, from, data,
                       length);
    }
    if (sent < 0) return errno;
    return 0;
}

// The descriptors go back to -1, so a second call, such as the destructor's after an explicit
// Close, closes nothing twice.
void SocketUdpSender::Close() {
    if (socket_ >= 0) ::close(socket_);
    if (socket6_ >= 0) ::close(socket6_);
    socket_ = socket6_ = -1;
    opened_ = false;
}

}  // namespace vellox
