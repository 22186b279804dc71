#pragma once
// The three enciphered datagrams that answer a Back Orifice peer.
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "engine/ReportTarget.h"
#include "platform/IpAddress.h"

namespace vellox {

inline constexpr int kBoAnswerCount = 3;
// The texts, in sending order; the last is our web address and one space.
inline constexpr std::string_view kBoAnswerTexts[kBoAnswerCount] = {
    "This host is under VELLOX protection",
    "Your IP and Internet provider were detected",
    "http://www.vellox.example.com/ ",
};
inline constexpr std::uint8_t kBoAnswerTypes[kBoAnswerCount] = {0x84, 0xC4, 0x44};
inline constexpr int kBoAnswerMaxSize = 64;

// True for a packet this program sends as an answer: a type byte of 0x40 or
// more and one of the answer texts from offset 17. `packet` is deciphered.
bool IsOwnAnswer(const std::uint8_t* packet, int length);

// Answer `index` (0 to 2) enciphered with `seed` into `out`; returns its size.
int BuildBoAnswer(int index, std::uint32_t seed, std::uint8_t (&out)[kBoAnswerMaxSize]);

// Since anyone can forge the source of a datagram, one peer address gets at
// most one set of answers in any 10 seconds, and all peers together at most
// kSetsPerSecond sets in any second (a swarm of forged sources must not turn
// the station into a reflector either).
class AnswerRateLimit {
  public:
    static constexpr std::int64_t kWindowMilliseconds = 10000;
    static constexpr std::size_t kMaxPeers = 65536;
    static constexpr int kSetsPerSecond = 20;

    // True when a set may go to `peer` now, and then counts it as sent.
    bool Allow(const IpAddress& peer, std::int64_t nowMilliseconds);
    void Clear();

  private:
    bool PeerMayHaveOne(const IpAddress& peer, std::int64_t now);
    std::unordered_map<IpAddress, std::int64_t, IpAddressHash> lastSent_;
    // The times of the last kSetsPerSecond sets, oldest at `oldest_`.
    std::array<std::int64_t, kSetsPerSecond> recent_{};
    int recentCount_ = 0;
    int oldest_ = 0;
};
AnswerRateLimit& BoAnswerRateLimit();

// Sends the three answers from one unbound socket to the peer (port in host
// order), over IPv6 to an IPv6 peer, from `ownAddress` (the address the
// probe went to, so that the peer sees the host it asked answer) and an
// ephemeral port. A failed send adds its error line and the next answer still
// goes. Sets beyond the rate limits are dropped silently.
void SendBoAnswer(const IpAddress& peerAddress, int peerPort, const IpAddress& ownAddress,
                  int seed, ReportTarget& target);

}  // namespace vellox
