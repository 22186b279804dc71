#pragma once
// Sends single datagrams from unbound sockets, IPv4 or IPv6 as the peer is.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/IpAddress.h"

namespace vellox {

class UdpSender {
  public:
    virtual ~UdpSender() = default;
    // Creates the IPv4 socket; 0, or the error number when it cannot be created.
    virtual int Open() = 0;
    // Sends one datagram; 0, or the error number of the failed send (also
    // when the socket could not be created). The IPv6 socket is made at the
    // first IPv6 peer. `source`, when given and of the peer's family, is the
    // address it leaves from; when the system will not send from it (not one
    // of this host's, a broadcast or multicast address) it picks one itself.
    virtual int SendTo(const std::optional<IpAddress>& source, const IpAddress& address,
                       std::uint16_t port, const std::uint8_t* data, std::size_t length) = 0;
    virtual void Close() = 0;
};

// A plain datagram socket; the system picks the port, and the source address
// unless one is given (IP_PKTINFO / IPV6_PKTINFO on each send).
class SocketUdpSender : public UdpSender {
  public:
    ~SocketUdpSender() override { Close(); }
    int Open() override;
    int SendTo(const std::optional<IpAddress>& source, const IpAddress& address,
               std::uint16_t port, const std::uint8_t* data, std::size_t length) override;
    void Close() override;

  private:
    int socket_ = -1;
    int openError_ = 0;
    int socket6_ = -1;
    bool opened_ = false;
};

// Sends nothing and reports every datagram as sent.
class DiscardingUdpSender : public UdpSender {
  public:
    int Open() override { return 0; }
    int SendTo(const std::optional<IpAddress>&, const IpAddress&, std::uint16_t,
               const std::uint8_t*, std::size_t) override {
        return 0;
    }
    void Close() override {}
};

}  // namespace vellox
