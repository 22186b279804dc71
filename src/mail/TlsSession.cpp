/*
 * Runs the client side of TLS over a socket that is already connected. Start does the handshake
 * with the certificate and host checks and hands out the session; Read and Write then move bytes
 * through the SSL object in Handles. When OpenSSL can't go on yet, Start and Write wait in
 * WaitForOpenSsl and repeat the call, while Read returns 0 and leaves the waiting to its caller.
 * The time limit and the cancel flag need a non-blocking socket, since on a blocking one OpenSSL
 * waits inside its own calls. A fatal error sets broken, after which Read and Write fail without
 * calling OpenSSL and no close notify is sent.
 */
#include "mail/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <climits>
#include <utility>

#include "mail/SigPipeBlocked.h"

namespace vellox {

// Owns the two OpenSSL objects but not the socket: SSL_free leaves a descriptor set with
// SSL_set_fd open. The socket must outlive this object, because the destructor may still write to
// it.
struct TlsSession::Handles {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    bool broken = false;  // no close notify after a failure
    bool closed = false;  // the peer's close notify has arrived
    ~Handles();
};

namespace {

// OpenSSL writes with write(), so a server that has gone would raise SIGPIPE:
// every read and write below holds a SigPipeBlocked.
std::string OpenSslReason() {
    // Gives the oldest entry of this thread's error queue and clears the rest, so they can't be
    // taken for the cause of a later failure.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the connection ended during the handshake";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpAddress(const std::string& host) {
    in6_addr probe6{};
    in_addr probe4{};
    return ::inet_pton(AF_INET, host.c_str(), &probe4) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &probe6) == 1;
}

// Waits for what OpenSSL asked for after `result`; false (with a reason) on
// anything but WANT_READ / WANT_WRITE or when the wait doesn't end in time.
bool WaitForOpenSsl(SSL* ssl, int fd, int result, const MailWaitLimits& limits,
                    std::string& reason) {
    // SSL_get_error also looks at the thread's error queue, so it must follow the failed call
    // before anything else changes that queue.
    int error = SSL_get_error(ssl, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) {
        reason = OpenSslReason();
        return false;
    }
    // Ready only means that the call may be tried again. It can ask for another wait, and each
    // wait gets the full limit.
    switch (WaitForSocket(fd, events, limits)) {
        case SocketWaitResult::Ready:
            return true;
        case SocketWaitResult::TimedOut:
            reason = "no answer within the time limit";
            return false;
        case SocketWaitResult::Cancelled:
            reason = "cancelled";
            return false;
        case SocketWaitResult::Failed:
            break;
    }
    reason = "socket error";
    return false;
}

}  // namespace

// Start can give up before either object exists, so each is checked by itself.
TlsSession::Handles::~Handles() {
    if (ssl != nullptr) {
        // One close notify without waiting for the answer.
        if (!broken) {
            SigPipeBlocked quiet;
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    if (context != nullptr) SSL_CTX_free(context);
}

TlsSession::TlsSession(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

// Defaulted here, where Handles is complete, because unique_ptr can't delete an incomplete type.
TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::Start(int fd, const std::string& host,
                                              const std::string& trustFile,
                                              const MailWaitLimits& limits, std::string& reason) {
    auto handles = std::make_unique<Handles>();
    handles->fd = fd;
    handles->context = SSL_CTX_new(TLS_client_method());
    if (handles->context == nullptr) {
        reason = OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(handles->context, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a certificate that fails the check ends the handshake; a client's
    // default setting would carry on.
    SSL_CTX_set_verify(handles->context, SSL_VERIFY_PEER, nullptr);
    const bool trusted = trustFile.empty() ? SSL_CTX_set_default_verify_paths(handles->context) == 1
                                           : SSL_CTX_load_verify_locations(
                                                 handles->context, trustFile.c_str(), nullptr) == 1;
    if (!trusted) {
        reason = "the trusted certificates could not be read";
        ERR_clear_error();
        return nullptr;
    }
    handles->ssl = SSL_new(handles->context);
    if (handles->ssl == nullptr || SSL_set_fd(handles->ssl, fd) != 1) {
        reason = OpenSslReason();
        return nullptr;
    }
    // A write that has to be repeated may then come from another buffer address, as long as the
    // bytes are the same.
    SSL_set_mode(handles->ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    X509_VERIFY_PARAM* check = SSL_get0_param(handles->ssl);
    // An address is compared with the certificate's IP entries, a name with its host names. The
    // server name extension carries names only, so it is not set for an address. The flag lets
    // "*.example.com" match but not "mail*.example.com".
    if (IsIpAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
        SSL_set_tlsext_host_name(handles->ssl, host.c_str());
    }
    SigPipeBlocked quiet;
    for (;;) {
        ERR_clear_error();
        int result = SSL_connect(handles->ssl);
        if (result == 1) break;
        // Looked at before the general error, so a refused certificate gets its own reason. While
        // the handshake is only waiting for data, this is still X509_V_OK.
        long verified = SSL_get_verify_result(handles->ssl);
        if (verified != X509_V_OK) {
            reason = std::string("certificate refused: ") + X509_verify_cert_error_string(verified);
            handles->broken = true;
            ERR_clear_error();
            return nullptr;
        }
        if (!WaitForOpenSsl(handles->ssl, fd, result, limits, reason)) {
            handles->broken = true;
            return nullptr;
        }
    }
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(handles)));
}

int TlsSession::Read(char* buffer, std::size_t size) {
    if (handles_->broken) return -1;
    SigPipeBlocked quiet;
    ERR_clear_error();
    int result = SSL_read(handles_->ssl, buffer, static_cast<int>(size > INT_MAX ? INT_MAX : size));
    if (result > 0) return result;
    switch (SSL_get_error(handles_->ssl, result)) {
        case SSL_ERROR_ZERO_RETURN:
            handles_->closed = true;
            return 0;
        // 0 stands for "nothing yet" as well as for a close; Closed() tells the two apart.
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return 0;
        default:
            handles_->broken = true;
            ERR_clear_error();
            return -1;
    }
}

bool TlsSession::Closed() const { return handles_->closed; }

// Bytes already decrypted inside the SSL object don't make the socket readable, so a caller that
// only polls the socket could wait while they lie here.
bool TlsSession::HasPending() const { return SSL_pending(handles_->ssl) > 0; }

bool TlsSession::Write(const char* bytes, std::size_t length, const MailWaitLimits& limits) {
    SigPipeBlocked quiet;
    // After a wait the call is repeated with the same bytes and length, as OpenSSL requires. A
    // length of 0 returns true without a write, even on a broken session.
    while (length > 0 && !handles_->broken) {
        ERR_clear_error();
        int chunk = static_cast<int>(length > INT_MAX ? INT_MAX : length);
        int result = SSL_write(handles_->ssl, bytes, chunk);
        if (result > 0) {
            bytes += result;
            length -= static_cast<std::size_t>(result);
            continue;
        }
        std::string reason;
        if (!WaitForOpenSsl(handles_->ssl, handles_->fd, result, limits, reason)) {
            // Some of the bytes may already have gone out, so after a time-out or a cancel the
            // session isn't used again.
            handles_->broken = true;
            return false;
        }
    }
    return length == 0;
}

std::string TlsSession::Protocol() const { return SSL_get_version(handles_->ssl); }

}  // namespace vellox
