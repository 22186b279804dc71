/*
 * Passes reports on up to a limit per type and second and gathers the rest by source until the
 * second closes. Admit and Advance turn times into whole seconds and call CloseSecond when the
 * second changes; Finish calls it at the end. CloseSecond hands out the top-ranked held sources,
 * sums up what is left and starts the next second with the reports just shown already charged to
 * it.
 */
#include "report/ReportLimiter.h"

#include <algorithm>

namespace vellox {
namespace {

// Rounds down, also below zero, where plain division would round towards zero: -500000 gives 0,
// then -1 through the negative remainder.
std::int64_t SecondOf(std::int64_t micros) {
    std::int64_t second = micros / 1000000;
    if (micros % 1000000 < 0) --second;
    return second;
}

}  // namespace

// The result indexes types_, so values outside the known range share the last slot, which
// CloseSecond reports as type -1.
int ReportLimiter::Slot(AttackType type) {
    return type >= AttackNetBus1x && type <= AttackPortScan ? static_cast<int>(type)
                                                            : kTypeSlots - 1;
}

void ReportLimiter::Admit(const AttackEvent& event, int limit, ReportSink& out) {
    const std::int64_t second = SecondOf(event.frameTimeMicros);
    if (!started_) {
        started_ = true;
        second_ = second;
    } else if (second != second_) {
        // Also backwards: a clock set back must not freeze a spent second.
        CloseSecond(second, limit, out);
    }
    // Without a limit the type's state stays untouched: nothing is counted or held.
    if (limit <= 0) {
        out.OnAttack(event);
        return;
    }
    TypeState& state = types_[Slot(event.type)];
    const IpAddress& source = event.HackerAddress();
    if (state.used < limit) {
        ++state.used;
        state.reported.insert(source);
        out.OnAttack(event);
        return;
    }
    ++state.heldReports;
    auto found = state.held.find(source);
    if (found != state.held.end()) {
        ++found->second.attempts;
        found->second.latest = event;
    } else if (state.held.size() < kMaxHeldSources) {
        // The arrival number is not reset between seconds and differs for each held source, so
        // ties are broken the same way whatever the map's order.
        state.held.emplace(source, Held{1, arrivals_++, event, false});
    } else {
        ++state.uncountedSources;
    }
}

void ReportLimiter::Advance(std::int64_t nowMicros, int limit, ReportSink& out) {
    const std::int64_t second = SecondOf(nowMicros);
    // Only a later second closes here; unlike in Admit, a step back is ignored.
    if (started_ && second > second_) CloseSecond(second, limit, out);
}

void ReportLimiter::Finish(int limit, ReportSink& out) {
    if (started_) CloseSecond(second_ + 1, limit, out);
}

std::vector<HeldBackSource> ReportLimiter::TopSources(const TypeState& state) {
    struct Candidate {
        const Held* held;
        std::int64_t reports;
    };
    std::vector<Candidate> candidates;
    for (const auto& [source, held] : state.held) {
        // A source shown at this close has one report less to count: 5 attempts leave 4, and a
        // single one leaves nothing to list.
        const std::int64_t left = held.attempts - (held.shown ? 1 : 0);
        if (left > 0) candidates.push_back({&held, left});
    }
    const std::size_t count = std::min(candidates.size(), kHeldBackTopSources);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                      candidates.end(), [](const Candidate& a, const Candidate& b) {
                          return a.reports != b.reports ? a.reports > b.reports
                                                        : a.held->firstSeen < b.held->firstSeen;
                      });
    std::vector<HeldBackSource> top;
    for (std::size_t i = 0; i < count; ++i) {
        top.push_back({candidates[i].held->latest.HackerAddress(), candidates[i].reports});
    }
    return top;
}

void ReportLimiter::CloseSecond(std::int64_t nextSecond, int limit, ReportSink& out) {
    HeldBackSummary summary;
    summary.secondMicros = second_ * 1000000;
    for (int slot = 0; slot < kTypeSlots; ++slot) {
        TypeState& state = types_[slot];
        // Sources already reported in the closing second are not shown again.
        std::vector<Held*> ranked;
        // Counted before anything is shown; the loop below takes out sources that have nothing
        // left.
        std::int64_t heldSources =
            static_cast<std::int64_t>(state.held.size()) + state.uncountedSources;
        // The pointers stay valid because the map is not changed until the clear at the end of
        // this slot's turn.
        for (auto& [source, held] : state.held) {
            if (state.reported.count(source) == 0) ranked.push_back(&held);
        }
        std::sort(ranked.begin(), ranked.end(), [](const Held* a, const Held* b) {
            return a->attempts != b->attempts ? a->attempts > b->attempts
                                              : a->firstSeen < b->firstSeen;
        });
        // A limit switched to 0 while reports are held lets all ranked sources out.
        const std::size_t shown =
            limit > 0 ? std::min(ranked.size(), static_cast<std::size_t>(limit)) : ranked.size();
        std::unordered_set<IpAddress, IpAddressHash> next;
        for (std::size_t i = 0; i < shown; ++i) {
            out.OnAttack(ranked[i]->latest);
            next.insert(ranked[i]->latest.HackerAddress());
            ranked[i]->shown = true;
            if (ranked[i]->attempts == 1) --heldSources;
        }
        // With limit 2 and unreported sources A, B and C holding 5, 3 and 1 attempts, A and B are
        // shown. That leaves 9 - 2 = 7 reports from 3 sources: A 4, B 2, C 1.
        const std::int64_t heldReports = state.heldReports - static_cast<std::int64_t>(shown);
        if (heldReports > 0) {
            summary.counts.push_back({static_cast<AttackType>(slot == kTypeSlots - 1 ? -1 : slot),
                                      heldReports, heldSources, TopSources(state)});
        }
        // What was shown now counts against the new second's limit.
        state.used = static_cast<int>(shown);
        // Sources just shown count as reported in the new second, so its close does not pick them
        // again.
        state.reported = std::move(next);
        state.held.clear();
        state.heldReports = 0;
        state.uncountedSources = 0;
    }
    summary.limit = limit;
    if (!summary.counts.empty()) out.OnHeldBack(summary);
    second_ = nextSecond;
}

}  // namespace vellox
