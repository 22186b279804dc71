#include "mail/MailSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "mail/TlsSession.h"

namespace vellox {

std::vector<IpAddress> ResolveMailHost(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    std::vector<IpAddress> addresses;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0) return addresses;
    for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
        IpAddress address;
        if (entry->ai_family == AF_INET) {
            address.AssignV4(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        } else if (entry->ai_family == AF_INET6) {
            address.AssignV6(
                reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr.s6_addr);
        } else {
            continue;
        }
        // A name listed twice (hosts file and DNS) would cost a second attempt.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    ::freeaddrinfo(answer);
    return addresses;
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
    if (std::optional<IpAddress> literal = IpAddress::Parse(host)) {
        return ConnectToAny({*literal}, port);
    }
    std::vector<IpAddress> resolved;
    if (resolver_) {
        connectError_ = LookUp(host, resolved);
        if (connectError_ != MailConnectError::None) return false;
    }
    if (resolved.empty()) {
        connectError_ = MailConnectError::NotResolved;
        return false;
    }
    return ConnectToAny(resolved, port);
}

bool CMailSocket::ConnectToAny(const std::vector<IpAddress>& addresses, std::uint16_t port) {
    // One limit for all the attempts, so that a name with many dead
    // addresses costs the user no more than one that doesn't answer.
    const auto deadline = std::chrono::steady_clock::now() + limits_.limit;
    bool refused = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (limits_.Cancelled()) {
            connectError_ = MailConnectError::Cancelled;
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        MailWaitLimits attempt = limits_;
        attempt.limit = left / static_cast<long>(addresses.size() - i);
        switch (ConnectTo(addresses[i], port, attempt)) {
            case MailConnectError::None:
                connectError_ = MailConnectError::None;
                return true;
            case MailConnectError::Cancelled:
                connectError_ = MailConnectError::Cancelled;
                return false;
            case MailConnectError::TimedOut:
                break;
            default:
                refused = true;
                break;
        }
    }
    connectError_ = refused ? MailConnectError::Refused : MailConnectError::TimedOut;
    return false;
}

MailConnectError CMailSocket::LookUp(const std::string& host, std::vector<IpAddress>& addresses) {
    // The system's resolver can't be interrupted and may take half a minute
    // without a name server; it runs on a thread of its own, which finishes
    // on its own when this wait gives up at the limit or on a cancel.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::vector<IpAddress> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, resolver = resolver_, host] {
            std::vector<IpAddress> found = resolver(host);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->addresses = std::move(found);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: look the name up here.
        addresses = resolver_(host);
        return MailConnectError::None;
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.limit;
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished) {
        if (limits_.Cancelled()) return MailConnectError::Cancelled;
        if (std::chrono::steady_clock::now() >= deadline) return MailConnectError::TimedOut;
        lookup->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    addresses = std::move(lookup->addresses);
    return MailConnectError::None;
}

MailConnectError CMailSocket::ConnectTo(const IpAddress& address, std::uint16_t port,
                                        const MailWaitLimits& limits) {
    sockaddr_storage peer{};
    socklen_t length;
    if (address.IsV6()) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        std::memcpy(v6->sin6_addr.s6_addr, address.bytes(), 16);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = address.V4NetworkOrder();
        length = sizeof *v4;
    }
    // A socket is good for one attempt only, and must be of the address's
    // family; a system without IPv6 fails here and the next address is tried.
    Close();
    handle_ = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (handle_ == kNoSocket) return MailConnectError::Refused;
    // Non-blocking, so that a server that never answers costs the limit and
    // not the system's minutes of retries.
    if (::connect(handle_, reinterpret_cast<const sockaddr*>(&peer), length) == 0) {
        return MailConnectError::None;
    }
    if (errno != EINPROGRESS && errno != EINTR) return MailConnectError::Refused;
    switch (WaitForSocket(handle_, POLLOUT, limits)) {
        case SocketWaitResult::Ready:
            break;
        case SocketWaitResult::TimedOut:
            return MailConnectError::TimedOut;
        case SocketWaitResult::Cancelled:
            return MailConnectError::Cancelled;
        case SocketWaitResult::Failed:
            return MailConnectError::Refused;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        return MailConnectError::Refused;
    }
    return MailConnectError::None;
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
    if (tls_) {
        int got = tls_->Read(buffer, size);
        if (got == 0 && tls_->Closed()) peerClosed_ = true;
        return got;
    }
    ssize_t got;
    do {
        got = ::recv(handle_, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (got == 0 && size > 0) peerClosed_ = true;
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

std::string CMailSocket::LocalAddressLiteral() const {
    if (handle_ == kNoSocket) return {};
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&local);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
        return std::string("[") + text + "]";
    }
    if (local.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&local);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return {};
        return std::string("[IPv6:") + text + "]";
    }
    return {};
}

std::string CMailSocket::TlsProtocol() const { return tls_ ? tls_->Protocol() : std::string(); }

void CMailSocket::Close() {
    tls_.reset();
    peerClosed_ = false;
    if (handle_ == kNoSocket) return;
    ::close(handle_);
    handle_ = kNoSocket;
}

}  // namespace vellox
