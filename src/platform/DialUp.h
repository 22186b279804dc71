#pragma once
// Enumerating and hanging up the active dial-up connections, and turning
// networking off as a whole where the system can.
#include <cstddef>
#include <string>
#include <vector>

namespace vellox {

struct DialUpConnection {
    std::string id;    // what HangUp needs to name the connection
    std::string type;  // the connection's kind, for messages
    std::string name;  // what the user calls it (may be empty)
};

class DialUp {
  public:
    virtual ~DialUp() = default;
    // Replaces `connections` with the active dial-up connections in the
    // system's order. False when they cannot be enumerated, including when
    // there are more than `capacity`.
    virtual bool EnumerateConnections(std::vector<DialUpConnection>& connections,
                                      std::size_t capacity) = 0;
    virtual bool HangUp(const DialUpConnection& connection) = 0;
    // Whether the network manager's client is installed at all: without it
    // nothing can be enumerated or turned off.
    virtual bool ClientPresent() const { return true; }
    // Turns every network connection off (not only dial-up ones); false when
    // that failed or is not possible here.
    virtual bool TurnNetworkingOff() { return false; }
};

// Sees no connections and so never hangs anything up.
class NoDialUp : public DialUp {
  public:
    bool EnumerateConnections(std::vector<DialUpConnection>& connections, std::size_t) override {
        connections.clear();
        return true;
    }
    bool HangUp(const DialUpConnection&) override { return true; }
    bool ClientPresent() const override { return false; }
};

}  // namespace vellox
