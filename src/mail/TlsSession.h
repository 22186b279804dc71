#pragma once
// TLS over the mail client's connected socket (OpenSSL): the handshake with
// certificate and host-name checks, then reads and writes that never block
// past their limits. The socket stays non-blocking throughout.
#include <cstddef>
#include <memory>
#include <string>

#include "mail/SocketWait.h"

namespace vellox {

class TlsSession {
  public:
    // Handshake on `fd` with `host` as the name the certificate must carry
    // (an IP address is checked against the certificate's addresses). The
    // certificate must chain to the system's trust store, or to the
    // certificates in `trustFile` when that isn't empty. Nothing and a reason
    // (the verification failure, the time-out) when it fails.
    static std::unique_ptr<TlsSession> Start(int fd, const std::string& host,
                                             const std::string& trustFile,
                                             const MailWaitLimits& limits, std::string& reason);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Bytes read (> 0), 0 when nothing is decrypted yet or the peer has
    // closed, negative on error.
    int Read(char* buffer, std::size_t size);
    // Whether decrypted bytes are waiting without a read of the socket.
    bool HasPending() const;
    // Whether the peer has ended the session (a Read gave 0 for that).
    bool Closed() const;
    // Writes every byte, waiting at most the limit for the socket each time.
    bool Write(const char* bytes, std::size_t length, const MailWaitLimits& limits);
    // The protocol agreed on, such as "TLSv1.3".
    std::string Protocol() const;

  private:
    struct Handles;
    explicit TlsSession(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

}  // namespace vellox
