#include "mail/MailSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vellox {

std::optional<std::uint32_t> ResolveMailHost(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return std::nullopt;
    }
    std::uint32_t address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(answer);
    return address;
}

CMailSocket::CMailSocket(MailNameResolver resolver) : resolver_(std::move(resolver)) {}

CMailSocket::~CMailSocket() { CMailSocket::Close(); }

bool CMailSocket::Create() {
    Close();
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return handle_ != kNoSocket;
}

bool CMailSocket::Connect(const char* host, std::uint16_t port) {
    if (handle_ == kNoSocket || host == nullptr) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        std::optional<std::uint32_t> resolved = resolver_ ? resolver_(host) : std::nullopt;
        if (!resolved) return false;
        address.sin_addr.s_addr = *resolved;
    }
    int result = ::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINTR) {
        // An interrupted connect goes on in the background: wait for its end.
        pollfd entry{handle_, POLLOUT, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        result = (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                     ? 0
                     : -1;
    }
    return result == 0;
}

bool CMailSocket::Send(const char* bytes, std::size_t length) {
    if (handle_ == kNoSocket) return false;
    while (length > 0) {
        // No SIGPIPE when the server has gone: the write just fails.
        ssize_t written = ::send(handle_, bytes, length, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

int CMailSocket::Receive(char* buffer, std::size_t size) {
    if (handle_ == kNoSocket) return -1;
    ssize_t got;
    do {
        got = ::recv(handle_, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

bool CMailSocket::IsReadable(bool& readable) {
    readable = false;
    if (handle_ == kNoSocket) return false;
    pollfd entry{handle_, POLLIN, 0};
    int result;
    do {
        result = ::poll(&entry, 1, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0 || (entry.revents & POLLNVAL) != 0) return false;
    // An error or hang-up counts as waiting: the next Receive reports it.
    readable = (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

void CMailSocket::Close() {
    if (handle_ == kNoSocket) return;
    ::close(handle_);
    handle_ = kNoSocket;
}

}  // namespace vellox
