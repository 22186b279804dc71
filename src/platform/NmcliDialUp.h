#pragma once
// Dial-up connections through NetworkManager's command-line client. The
// client is started with an argument vector (never a shell) and is killed
// when it does not finish in time.
#include <string>

#include "platform/DialUp.h"

namespace vellox {

class NmcliDialUp : public DialUp {
  public:
    explicit NmcliDialUp(std::string program = "nmcli", int timeoutMilliseconds = 10000);

    // Active connections of the kinds gsm, cdma, pppoe, adsl and bluetooth,
    // with their names. A missing client, a failed or late run and
    // unreadable output all fail.
    bool EnumerateConnections(std::vector<DialUpConnection>& connections,
                              std::size_t capacity) override;
    bool HangUp(const DialUpConnection& connection) override;
    // The client is an executable file (by path, or found on PATH).
    bool ClientPresent() const override;
    // "nmcli networking off".
    bool TurnNetworkingOff() override;

  private:
    std::string program_;
    int timeoutMilliseconds_;
};

}  // namespace vellox
