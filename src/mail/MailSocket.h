#pragma once
// One TCP stream socket for the mail client, optionally under TLS. Every
// operation maps onto one socket call; they are virtual so that tests and
// the fuzzer can put a scripted transport under the client. Connecting and
// writing wait at most the limits given by the client, and a cancel of the
// send ends those waits.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/SocketWait.h"
#include "platform/IpAddress.h"

namespace vellox {

class TlsSession;

// Looks a host name up and gives every address of the answer, IPv4 and
// IPv6, best first; empty when the name doesn't resolve.
using MailNameResolver = std::function<std::vector<IpAddress>(const std::string& name)>;

// The system's resolver (getaddrinfo for either family). Its order already
// follows the system's address selection rules (/etc/gai.conf); repeated
// addresses are kept once.
std::vector<IpAddress> ResolveMailHost(const std::string& name);

enum class MailConnectError { None, NotResolved, Refused, TimedOut, Cancelled };

class CMailSocket {
  public:
    explicit CMailSocket(MailNameResolver resolver = ResolveMailHost);
    virtual ~CMailSocket();
    CMailSocket(const CMailSocket&) = delete;
    CMailSocket& operator=(const CMailSocket&) = delete;

    // Opens an IPv4 stream socket (closing one still open). Connect needs it
    // and opens a socket of the right family for each address it tries.
    virtual bool Create();
    // `host` is read as a dotted-decimal IPv4 address first, then as an IPv6
    // address, else looked up by name. A name that doesn't resolve fails
    // before any connection attempt; otherwise its addresses are tried in
    // the resolver's order until one connects. `port` is in host order.
    // The look-up waits at most the limit, and so do all the attempts
    // together: each gets an even share of what is left, so a refused
    // address leaves more to the next. A cancel ends them at once.
    // LastConnectError says why it failed: NotResolved without addresses,
    // Refused when any attempt was refused (or failed otherwise), else
    // TimedOut.
    virtual bool Connect(const char* host, std::uint16_t port);
    // Writes every byte; false on a socket error, a time-out or a cancel.
    virtual bool Send(const char* bytes, std::size_t length);
    // Bytes read (at most `size`), 0 when the peer has closed the connection
    // or nothing is decrypted yet, negative on error.
    virtual int Receive(char* buffer, std::size_t size);
    // Polls without waiting: false on a socket error, otherwise `readable`
    // says whether data (or the end of the connection) is waiting.
    virtual bool IsReadable(bool& readable);
    // Closes the socket (and its TLS session) if one is open; does nothing otherwise.
    virtual void Close();
    // TLS on the connected socket, checked against `host` and the system's
    // trust store (or `trustFile`). False and a reason when it fails; the
    // connection is then of no further use.
    virtual bool StartTls(const std::string& host, const std::string& trustFile,
                          std::string& reason);
    virtual bool IsEncrypted() const { return tls_ != nullptr; }
    // Whether a Receive has met the end of the connection: the server has
    // closed it, and no reply can come any more.
    virtual bool PeerClosed() const { return peerClosed_; }
    // The TLS protocol in use, empty without encryption.
    virtual std::string TlsProtocol() const;

    // The local end as an address literal for the hello; empty without one.
    virtual std::string LocalAddressLiteral() const;

    void SetLimits(const MailWaitLimits& limits) { limits_ = limits; }
    MailConnectError LastConnectError() const { return connectError_; }
    bool IsCreated() const { return handle_ != kNoSocket; }

  private:
    static constexpr int kNoSocket = -1;
    bool ConnectToAny(const std::vector<IpAddress>& addresses, std::uint16_t port);
    MailConnectError ConnectTo(const IpAddress& address, std::uint16_t port,
                               const MailWaitLimits& limits);
    // The resolver's answer, waited for at most the limit.
    MailConnectError LookUp(const std::string& host, std::vector<IpAddress>& addresses);
    MailNameResolver resolver_;
    int handle_ = kNoSocket;
    MailWaitLimits limits_;
    MailConnectError connectError_ = MailConnectError::None;
    std::unique_ptr<TlsSession> tls_;
    bool peerClosed_ = false;
};

}  // namespace vellox
