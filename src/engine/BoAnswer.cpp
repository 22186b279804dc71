/*
 * Builds, recognises and sends the answers to a Back Orifice peer. SendBoAnswer first asks the
 * shared rate limit, then opens the engine's sender, enciphers and sends each answer, and closes
 * the sender again. IsOwnAnswer is the counterpart: it finds the same texts in a deciphered
 * packet, so that CheckBackOrifice does not react to them.
 */
#include "engine/BoAnswer.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/BackOrifice.h"
#include "engine/EngineServices.h"

namespace vellox {
namespace {

void PutLittleEndian32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr int kTypeOffset = 16;
constexpr int kTextOffset = 17;

}  // namespace

bool IsOwnAnswer(const std::uint8_t* packet, int length) {
    // The length test guards the read of the type byte. Every entry of kBoAnswerTypes is at least
    // 0x40, so no answer built here is turned away.
    if (length <= kTypeOffset || packet[kTypeOffset] < 0x40) return false;
    for (std::string_view text : kBoAnswerTexts) {
        if (length >= kTextOffset + static_cast<int>(text.size()) &&
            std::memcmp(packet + kTextOffset, text.data(), text.size()) == 0) {
            return true;
        }
    }
    return false;
}

int BuildBoAnswer(int index, std::uint32_t seed, std::uint8_t (&out)[kBoAnswerMaxSize]) {
    std::string_view text = kBoAnswerTexts[index];
    // The text is framed by 17 header bytes and two zero bytes. The longest text has 43 characters
    // and gives 62, within kBoAnswerMaxSize; a text of more than 45 would overrun `out`.
    const int size = static_cast<int>(text.size()) + 19;
    std::memcpy(out, kBoMagic, sizeof kBoMagic);
    PutLittleEndian32(out + 8, static_cast<std::uint32_t>(size));
    PutLittleEndian32(out + 12, static_cast<std::uint32_t>(index + 1));
    out[kTypeOffset] = kBoAnswerTypes[index];
    std::memcpy(out + kTextOffset, text.data(), text.size());
    out[17 + text.size()] = 0;  // the text's terminator
    out[18 + text.size()] = 0;  // final byte
    BoCipher(out, size, seed);
    return size;
}

bool AnswerRateLimit::PeerMayHaveOne(const IpAddress& peer, std::int64_t now) {
    auto found = lastSent_.find(peer);
    // A peer answered at 5000 is refused at 14999 and accepted again at 15000.
    if (found != lastSent_.end()) return now - found->second >= kWindowMilliseconds;
    // Expired entries are removed only when the table is full, which spares the other calls a walk
    // through it.
    if (lastSent_.size() >= kMaxPeers) {
        std::erase_if(lastSent_, [now](const auto& entry) {
            return now - entry.second >= kWindowMilliseconds;
        });
        // Still full: every one of these peers was answered in the window, so
        // refusing the newcomer is the safe side.
        if (lastSent_.size() >= kMaxPeers) return false;
    }
    return true;
}

bool AnswerRateLimit::Allow(const IpAddress& peer, std::int64_t now) {
    // Both limits are tested before anything is recorded, so a refused request neither uses up the
    // shared allowance nor lengthens the peer's wait.
    if (!PeerMayHaveOne(peer, now)) return false;
    // Full and the oldest of the last kSetsPerSecond sets is under a second old.
    if (recentCount_ == kSetsPerSecond && now - recent_[oldest_] < 1000) return false;
    lastSent_[peer] = now;
    // Until the ring is full, `oldest_` stays 0 and the slots fill from 0 to 19. After that the
    // new time replaces the oldest one and `oldest_` moves on, from 19 back to 0.
    if (recentCount_ < kSetsPerSecond) {
        recent_[(oldest_ + recentCount_++) % kSetsPerSecond] = now;
    } else {
        recent_[oldest_] = now;
        oldest_ = (oldest_ + 1) % kSetsPerSecond;
    }
    return true;
}

void AnswerRateLimit::Clear() {
    lastSent_.clear();
    recentCount_ = 0;
    oldest_ = 0;
}

AnswerRateLimit& BoAnswerRateLimit() {
    static AnswerRateLimit limit;
    return limit;
}

void SendBoAnswer(const IpAddress& peerAddress, int peerPort, const IpAddress& ownAddress,
                  int seed, ReportTarget& target) {
    // The set is counted before it is sent, so one whose sends fail still uses up the peer's
    // window.
    if (!BoAnswerRateLimit().Allow(peerAddress, EngineMonotonicMilliseconds())) return;

    UdpSender& sender = EngineAnswerSender();
    sender.Open();  // a socket that cannot be made fails each send below
    for (int i = 0; i < kBoAnswerCount; ++i) {
        std::uint8_t datagram[kBoAnswerMaxSize];
        int size = BuildBoAnswer(i, static_cast<std::uint32_t>(seed), datagram);
        int error = sender.SendTo(ownAddress, peerAddress, static_cast<std::uint16_t>(peerPort), datagram,
                                  static_cast<std::size_t>(size));
        if (error != 0) {
            char line[64];
            std::snprintf(line, sizeof line, "Error sending response. Error # %i", error);
            target.AddLine(line);
        }
    }
    sender.Close();
}

}  // namespace vellox
