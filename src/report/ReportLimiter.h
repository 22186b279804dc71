#pragma once
// The report limits: per attack type at most a set number of reports a
// second. What a second holds back above the limit is ranked by source: the
// sources with the most attempts in it that were not reported yet are shown
// first in the next second (so a real scanner is seen within two seconds in
// the middle of a spoofed flood), and one summary per second counts the rest.
// Seconds are those of the frames' own times. Runs on one thread.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "report/ReportSink.h"

namespace vellox {

class ReportLimiter {
  public:
    // Sources one type and second keeps apart; beyond them only counts grow.
    static constexpr std::size_t kMaxHeldSources = 65536;

    // Passes `event` on to `out` when this second's limit allows it, else
    // holds it back. A new second first hands on what the last one held.
    // `limit` 0 passes everything.
    void Admit(const AttackEvent& event, int limit, ReportSink& out);
    // Closes the second when `nowMicros` lies in a later one.
    void Advance(std::int64_t nowMicros, int limit, ReportSink& out);
    // Closes the second: the ranked reports and the summary of what is left.
    void Finish(int limit, ReportSink& out);

  private:
    struct Held {
        std::int64_t attempts = 0;
        std::uint64_t firstSeen = 0;  // order of arrival, to break ties
        AttackEvent latest;
        bool shown = false;  // its latest report was shown when the second closed
    };
    struct TypeState {
        int used = 0;  // reports passed in this second
        std::unordered_set<IpAddress, IpAddressHash> reported;
        std::unordered_map<IpAddress, Held, IpAddressHash> held;
        std::int64_t heldReports = 0;
        std::int64_t uncountedSources = 0;  // sources beyond kMaxHeldSources
    };
    static constexpr int kTypeSlots = 5;  // the four types and any other value

    void CloseSecond(std::int64_t nextSecond, int limit, ReportSink& out);
    static std::vector<HeldBackSource> TopSources(const TypeState& state);
    static int Slot(AttackType type);

    bool started_ = false;
    std::int64_t second_ = 0;
    std::uint64_t arrivals_ = 0;
    TypeState types_[kTypeSlots];
};

}  // namespace vellox
