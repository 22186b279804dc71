#pragma once
// The fixed numbers of the alert format for each kind of report: one row per
// attack type (and, where the text depends on it, direction). A new attack
// type is one more row; the numbers of existing rows never change, so that
// collectors' rules and dashboards keep matching.
#include <cstdint>

#include "engine/AttackEvent.h"

namespace vellox {

inline constexpr std::uint32_t kSignatureGid = 1;
inline constexpr std::uint32_t kSignatureRev = 1;

struct AttackSignature {
    std::uint32_t id;          // alert.signature_id of a report
    std::uint32_t heldBackId;  // alert.signature_id of its type's held-back summary
    const char* category;      // alert.category, in the words of the usual rule sets
};

// The row of `type` and `direction`; an unknown type gets a row of its own.
const AttackSignature& SignatureOf(AttackType type, Direction direction);

// The IP protocol a type's reports are about: its number in the flow (0 for
// a scan of IP protocols, which has no one protocol) and its name in "proto".
struct TypeProtocol {
    std::uint8_t number;
    const char* name;
};
TypeProtocol ProtoOfType(AttackType type);

// alert.severity: 1 for an infected station, 2 for intrusion and scanning,
// 3 for a held-back summary.
inline constexpr int kSeverityInfected = 1;
inline constexpr int kSeverityAttack = 2;
inline constexpr int kSeveritySummary = 3;

}  // namespace vellox
