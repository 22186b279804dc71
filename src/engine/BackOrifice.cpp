/*
 * Checks one UDP datagram for Back Orifice traffic: cheap tests first, then the key search, then
 * tests on a deciphered copy. A reportable match is reported and, in answer mode 0, answered with
 * the same key. An outgoing one is also remembered in LastIntrusionFlow, so that later datagrams
 * of that flow drop out before the key search.
 */
#include "engine/BackOrifice.h"

#include <algorithm>
#include <cstring>

#include "engine/AttackReport.h"
#include "engine/BoAnswer.h"

namespace vellox {
namespace {

constexpr int kPlaintextSize = 256;
constexpr int kTypeOffset = 16;
constexpr std::uint8_t kTypeIgnored = 0x13;
constexpr std::uint8_t kTypeNoReportBit = 0x40;

bool BelongsToLastIntrusion(const TransportRecord& r) {
    return r.direction == Outgoing &&
           r.destinationAddress == LastIntrusionFlow.destinationAddress &&
           r.sourcePort == LastIntrusionFlow.sourcePort;
}

}  // namespace

IntrusionFlow LastIntrusionFlow;

int CheckBackOrifice(const TransportRecord& r, const DetectionSettings& settings,
                     ReportTarget& target) {
    // The key search reads eight bytes without being told the length, so this test must stay ahead
    // of it.
    if (r.dataLength < 8) return -1;
    if (BelongsToLastIntrusion(r)) return -1;
    int key = FindBackOrificeKey(r.data);
    if (key < 0) return -1;

    // Later steps read only the packet's first bytes; bytes past the data stay 0.
    std::uint8_t plain[kPlaintextSize] = {};
    const int length = std::min(r.dataLength, kPlaintextSize);
    std::memcpy(plain, r.data, static_cast<std::size_t>(length));
    BoCipher(plain, length, static_cast<std::uint32_t>(key));

    if (std::memcmp(plain, kBoMagic, sizeof kBoMagic) != 0) {
        target.AddLine("Found wrong hash\n");
        return -1;
    }
    // One byte must equal the whole length, so nothing over 255 bytes gets past here, and the
    // 256-byte copy holds all of any datagram that does.
    if (plain[8] != r.dataLength) return -1;
    if (IsOwnAnswer(plain, length)) return -1;
    const std::uint8_t type = plain[kTypeOffset];
    if (type == kTypeIgnored) return -1;

    const bool infected = r.direction == Outgoing;
    // Type 0xC4 has this bit and ends here, neither reported nor answered; 0x84 lacks it and goes
    // on.
    if (type & kTypeNoReportBit) return 0;
    ShowAttack(AttackBackOrifice, r, ProtoUdp, infected, target);
    if (infected) LastIntrusionFlow = {r.destinationAddress, r.sourcePort};

    if (settings.answerMode == 0) {
        // The peer is the destination of an outgoing datagram and the source of any other; the
        // remaining address becomes the sender of the answer.
        if (infected) {
            SendBoAnswer(r.destinationAddress, r.destinationPort, r.sourceAddress, key, target);
        } else {
            SendBoAnswer(r.sourceAddress, r.sourcePort, r.destinationAddress, key, target);
        }
    }
    return 0;
}

}  // namespace vellox
