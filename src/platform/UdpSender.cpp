#include "platform/UdpSender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vellox {

int SocketUdpSender::Open() {
    Close();
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    openError_ = socket_ < 0 ? errno : 0;
    return openError_;
}

int SocketUdpSender::SendTo(std::uint32_t addressNetworkOrder, std::uint16_t port,
                            const std::uint8_t* data, std::size_t length) {
    if (socket_ < 0) return openError_ != 0 ? openError_ : EBADF;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addressNetworkOrder;
    to.sin_port = htons(port);
    ssize_t sent = ::sendto(socket_, data, length, MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) return errno;
    return 0;
}

void SocketUdpSender::Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

}  // namespace vellox
