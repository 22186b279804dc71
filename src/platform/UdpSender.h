#pragma once
// Sends single IPv4 datagrams from one unbound socket.
#include <cstddef>
#include <cstdint>

namespace vellox {

class UdpSender {
  public:
    virtual ~UdpSender() = default;
    // Creates the socket; 0, or the error number when it cannot be created.
    virtual int Open() = 0;
    // Sends one datagram; 0, or the error number of the failed send (also
    // when the socket could not be created).
    virtual int SendTo(std::uint32_t addressNetworkOrder, std::uint16_t port,
                       const std::uint8_t* data, std::size_t length) = 0;
    virtual void Close() = 0;
};

// A plain datagram socket; the system picks the source address and port.
class SocketUdpSender : public UdpSender {
  public:
    ~SocketUdpSender() override { Close(); }
    int Open() override;
    int SendTo(std::uint32_t addressNetworkOrder, std::uint16_t port, const std::uint8_t* data,
               std::size_t length) override;
    void Close() override;

  private:
    int socket_ = -1;
    int openError_ = 0;
};

// Sends nothing and reports every datagram as sent.
class DiscardingUdpSender : public UdpSender {
  public:
    int Open() override { return 0; }
    int SendTo(std::uint32_t, std::uint16_t, const std::uint8_t*, std::size_t) override {
        return 0;
    }
    void Close() override {}
};

}  // namespace vellox
