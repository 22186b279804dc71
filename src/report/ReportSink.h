#pragma once
// The outputs of the report pipeline. Every sink gets every report that
// passes the limits, in the order of the attacks, the summary of the reports
// the limits held back, at most one a second, and the count of reports lost
// on the way.
#include <cstdint>
#include <vector>

#include "engine/AttackEvent.h"
#include "platform/IpAddress.h"

namespace vellox {

// One attacker among the held-back reports and how many of its reports were not shown.
struct HeldBackSource {
    IpAddress address;
    std::int64_t reports = 0;
};

// Reports of one type that one second's limit held back.
struct HeldBackCount {
    AttackType type = AttackPortScan;
    std::int64_t reports = 0;  // reports not shown
    std::int64_t sources = 0;  // distinct attacker addresses among them
    // The sources with most held-back reports (at most kHeldBackTopSources),
    // most first; `sources - top.size()` others are only counted.
    std::vector<HeldBackSource> top;
};

inline constexpr std::size_t kHeldBackTopSources = 5;

struct HeldBackSummary {
    // The start of the second the counts belong to, microseconds since the
    // epoch (a capture file's own time when replaying).
    std::int64_t secondMicros = 0;
    std::vector<HeldBackCount> counts;  // by type, only types that held something back
    int limit = 0;                      // the reports a type may have a second
};

class ReportSink {
  public:
    virtual ~ReportSink() = default;
    virtual void OnAttack(const AttackEvent& event) = 0;
    virtual void OnHeldBack(const HeldBackSummary& summary) = 0;
    // `count` reports were lost before the limits, where the rules handed
    // them over faster than the outputs took them; told in their place in
    // the order, at most once a minute while losses go on, and at the end.
    virtual void OnReportsLost(std::uint64_t count) { (void)count; }
};

}  // namespace vellox
