#include "mail/MailSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "mail/TlsSession.h"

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
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return handle_ != kNoSocket;
}

bool CMailSocket::Connect(const char* host, std::uint16_t port) {
    connectError_ = MailConnectError::Refused;
    if (handle_ == kNoSocket || host == nullptr) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host, &address.sin_addr) == 1) {
        return ConnectTo(&address, sizeof address);
    }
    sockaddr_in6 address6{};
    if (::inet_pton(AF_INET6, host, &address6.sin6_addr) == 1) {
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(port);
        ::close(handle_);
        handle_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (handle_ == kNoSocket) return false;
        return ConnectTo(&address6, sizeof address6);
    }
    std::optional<std::uint32_t> resolved;
    if (resolver_) {
        connectError_ = LookUp(host, resolved);
        if (connectError_ != MailConnectError::None) return false;
    }
    if (!resolved) {
        connectError_ = MailConnectError::NotResolved;
        return false;
    }
    address.sin_addr.s_addr = *resolved;
    return ConnectTo(&address, sizeof address);
}

MailConnectError CMailSocket::LookUp(const std::string& host,
                                     std::optional<std::uint32_t>& address) {
    // The system's resolver can't be interrupted and may take half a minute
    // without a name server; it runs on a thread of its own, which finishes
    // on its own when this wait gives up at the limit or on a cancel.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::uint32_t> address;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, resolver = resolver_, host] {
            std::optional<std::uint32_t> found = resolver(host);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->address = found;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: look the name up here.
        address = resolver_(host);
        return MailConnectError::None;
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.limit;
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished) {
        if (limits_.Cancelled()) return MailConnectError::Cancelled;
        if (std::chrono::steady_clock::now() >= deadline) return MailConnectError::TimedOut;
        lookup->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    address = lookup->address;
    return MailConnectError::None;
}

bool CMailSocket::ConnectTo(const void* address, unsigned length) {
    // Non-blocking, so that a server that never answers costs the limit and
    // not the system's minutes of retries.
    if (::connect(handle_, static_cast<const sockaddr*>(address), length) == 0) {
        connectError_ = MailConnectError::None;
        return true;
    }
    if (errno != EINPROGRESS && errno != EINTR) return false;
    switch (WaitForSocket(handle_, POLLOUT, limits_)) {
        case SocketWaitResult::Ready:
            break;
        case SocketWaitResult::TimedOut:
            connectError_ = MailConnectError::TimedOut;
            return false;
        case SocketWaitResult::Cancelled:
            connectError_ = MailConnectError::Cancelled;
            return false;
        case SocketWaitResult::Failed:
            return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    connectError_ = MailConnectError::None;
    return true;
}

bool CMailSocket::Send(const char* bytes, std::size_t length) {
    if (handle_ == kNoSocket) return false;
    if (tls_) return tls_->Write(bytes, length, limits_);
    while (length > 0) {
        // No SIGPIPE when the server has gone: the write just fails.
        ssize_t written = ::send(handle_, bytes, length, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            // A server that stops reading holds the write at most the limit.
            if (WaitForSocket(handle_, POLLOUT, limits_) != SocketWaitResult::Ready) return false;
            continue;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

int CMailSocket::Receive(char* buffer, std::size_t size) {
    if (handle_ == kNoSocket) return -1;
    if (tls_) return tls_->Read(buffer, size);
    ssize_t got;
    do {
        got = ::recv(handle_, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return static_cast<int>(got);
}

bool CMailSocket::IsReadable(bool& readable) {
    readable = false;
    if (handle_ == kNoSocket) return false;
    if (tls_ && tls_->HasPending()) {
        readable = true;
        return true;
    }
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

bool CMailSocket::StartTls(const std::string& host, const std::string& trustFile,
                           std::string& reason) {
    if (handle_ == kNoSocket) {
        reason = "not connected";
        return false;
    }
    tls_ = TlsSession::Start(handle_, host, trustFile, limits_, reason);
    return tls_ != nullptr;
}

std::string CMailSocket::TlsProtocol() const { return tls_ ? tls_->Protocol() : std::string(); }

void CMailSocket::Close() {
    tls_.reset();
    if (handle_ == kNoSocket) return;
    ::close(handle_);
    handle_ = kNoSocket;
}

}  // namespace vellox
