/*
 * Gives each attack type the signature and the network protocol it is reported with. SignatureOf
 * searches a fixed table by type and direction, while ProtoOfType looks at the type alone. Both
 * have a fallback, so a type unknown to them still gets an answer.
 */
#include "report/AttackSignatures.h"

namespace vellox {
namespace {

constexpr char kTrojan[] = "A Network Trojan was detected";
constexpr char kScan[] = "Detection of a Network Scan";

// One table line; when anyDirection is true the direction is not compared, and the Foreign written
// in those rows is only a filler.
struct Row {
    AttackType type;
    bool anyDirection;
    Direction direction;  // when not any
    AttackSignature signature;
};

// Ids from 9100000 up, clear of the ranges public rule sets use.
constexpr Row kRows[] = {
    {AttackNetBus1x, true, Foreign, {9100001, 9100101, kTrojan}},
    {AttackNetBus2Pro, true, Foreign, {9100002, 9100102, kTrojan}},
    {AttackBackOrifice, false, Outgoing, {9100003, 9100103, kTrojan}},
    {AttackBackOrifice, false, Incoming, {9100004, 9100103, kScan}},
    {AttackBackOrifice, true, Foreign, {9100005, 9100103, kTrojan}},
    {AttackPortScan, true, Foreign, {9100006, 9100106, kScan}},
    // The scan tracker's records.
    {AttackSynScan, true, Foreign, {9100007, 9100107, kScan}},
    {AttackStealthScan, true, Foreign, {9100008, 9100108, kScan}},
    {AttackAckScan, true, Foreign, {9100009, 9100109, kScan}},
    {AttackPortSweep, true, Foreign, {9100010, 9100110, kScan}},
    {AttackUdpScan, true, Foreign, {9100011, 9100111, kScan}},
    {AttackIpProtocolScan, true, Foreign, {9100012, 9100112, kScan}},
    {AttackSctpScan, true, Foreign, {9100013, 9100113, kScan}},
    {AttackConnectScan, true, Foreign, {9100014, 9100114, kScan}},
};

// Returned when no row matches; a new attack type gets this until it has a row of its own.
constexpr AttackSignature kUnknown = {9100000, 9100100, kTrojan};

}  // namespace

// The first matching row wins, so order matters for AttackBackOrifice: Outgoing gives 9100003,
// Incoming 9100004, and any other direction falls through to 9100005. Moving that last row up
// would hide the other two. The reference points into constant data and stays valid.
const AttackSignature& SignatureOf(AttackType type, Direction direction) {
    for (const Row& row : kRows) {
        if (row.type == type && (row.anyDirection || row.direction == direction)) {
            return row.signature;
        }
    }
    return kUnknown;
}

// The numbers are IP protocol numbers. Types not named here, new ones included, count as TCP, so
// one that uses another protocol needs its own case.
TypeProtocol ProtoOfType(AttackType type) {
    switch (type) {
        case AttackBackOrifice:
        case AttackUdpScan:
            return {17, "UDP"};
        case AttackIpProtocolScan:
            return {0, "IP"};
        case AttackSctpScan:
            return {132, "SCTP"};
        default:
            return {6, "TCP"};
    }
}

}  // namespace vellox
