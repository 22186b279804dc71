#pragma once
// One IPv4 TCP stream socket for the mail client. Every operation maps onto
// one socket call; they are virtual so that tests and the fuzzer can put a
// scripted transport under the client.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vellox {

// Looks a host name up and gives its first IPv4 address (network order), or
// nothing when the name doesn't resolve.
using MailNameResolver = std::function<std::optional<std::uint32_t>(const std::string& name)>;

// The system's resolver (getaddrinfo, IPv4 only).
std::optional<std::uint32_t> ResolveMailHost(const std::string& name);

class CMailSocket {
  public:
    explicit CMailSocket(MailNameResolver resolver = ResolveMailHost);
    virtual ~CMailSocket();
    CMailSocket(const CMailSocket&) = delete;
    CMailSocket& operator=(const CMailSocket&) = delete;

    // Opens a stream socket (closing one still open).
    virtual bool Create();
    // `host` is read as a dotted-decimal IPv4 address first, else looked up by
    // name (the first IPv4 address of the answer). A name that doesn't resolve
    // fails before any connection attempt. `port` is in host order. Blocks
    // with the system's own connection time-out.
    virtual bool Connect(const char* host, std::uint16_t port);
    // Writes every byte; false on a socket error.
    virtual bool Send(const char* bytes, std::size_t length);
    // Bytes read (at most `size`), 0 when the peer has closed, negative on error.
    virtual int Receive(char* buffer, std::size_t size);
    // Polls without waiting: false on a socket error, otherwise `readable`
    // says whether data (or the end of the connection) is waiting.
    virtual bool IsReadable(bool& readable);
    // Closes the socket if one is open; does nothing otherwise.
    virtual void Close();

    bool IsCreated() const { return handle_ != kNoSocket; }

  private:
    static constexpr int kNoSocket = -1;
    MailNameResolver resolver_;
    int handle_ = kNoSocket;
};

}  // namespace vellox
