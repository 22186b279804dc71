/*
 * Keeps one socket per address family and hands failures back as errno values. Open has to come
 * before SendTo; it makes the IPv4 socket at once and remembers its error, while the IPv6 socket
 * waits for a peer that needs it. Close drops both and returns the object to its unopened state,
 * from which Open can start again.
 */
#include "platform/UdpSender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellox {

int SocketUdpSender::Open() {
    Close();
    opened_ = true;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    openError_ = socket_ < 0 ? errno : 0;
    return openError_;
}

int SocketUdpSender::SendTo(const IpAddress& address, std::uint16_t port, const std::uint8_t* data,
                            std::size_t length) {
    if (!opened_) return EBADF;
    ssize_t sent;
    if (address.IsV6()) {
        // Made on first use, so that a host without IPv6 still answers IPv4 peers.
        if (socket6_ < 0) socket6_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket6_ < 0) return errno;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        std::memcpy(&to.sin6_addr, address.bytes(), 16);
        to.sin6_port = htons(port);
        sent = ::sendto(socket6_, data, length, MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
        // A failed Open shows up again at each IPv4 send with the error kept from then. IPv6 peers
        // are still served, as their branch does not look at socket_.
        if (socket_ < 0) return openError_ != 0 ? openError_ : EBADF;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address.V4NetworkOrder();
        to.sin_port = htons(port);
        sent = ::sendto(socket_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                        sizeof to);
    }
    if (sent < 0) return errno;
    return 0;
}

void SocketUdpSender::Close() {
    if (socket_ >= 0) ::close(socket_);
    if (socket6_ >= 0) ::close(socket6_);
    socket_ = socket6_ = -1;
    opened_ = false;
}

}  // namespace vellox
