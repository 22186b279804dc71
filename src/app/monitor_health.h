#pragma once
// The headless monitor's account of itself: a "stats" event every
// --stats-interval seconds and at the end (to the event outputs), a text
// line once a minute while the capture drops frames, the metrics
// file, and the service manager's READY/WATCHDOG/STOPPING notifications.
// Runs on the monitor's main thread, between its waits.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/ReportTarget.h"
#include "report/EventFields.h"
#include "report/EventOutputs.h"
#include "report/ReportPipeline.h"
#include "report/ReportSink.h"

namespace vellox {

struct HealthSettings {
    int statsIntervalSeconds = 60;  // 0: no stats events
    std::string metricsFile;        // empty: none
    std::string label;              // the interface, or the capture file
    int dropLineSeconds = 60;       // how often lost frames are said
};

class MonitorHealth {
  public:
    MonitorHealth(HealthSettings settings, EventOutputs* outputs, ReportTarget& text);

    // Counts what the pipeline delivers; add it as one of its sinks.
    ReportSink& Counter() { return counter_; }
    // Reads the reports `pipeline` lost (the full hand-over) for the stats.
    void CountLossesOf(const ReportPipeline& pipeline) { pipeline_ = &pipeline; }

    // Called between the waits (about ten times a second).
    void Pass();
    // The final stats and metrics; the manager hears that the monitor stops.
    void Finish();

    MonitorStats Snapshot() const;  // reads the outputs' loss count

  private:
    struct Counting : ReportSink {
        void OnAttack(const AttackEvent&) override { reports.fetch_add(1); }
        void OnHeldBack(const HeldBackSummary& summary) override {
            for (const HeldBackCount& count : summary.counts) {
                heldBack.fetch_add(static_cast<std::uint64_t>(count.reports));
            }
        }
        std::atomic<std::uint64_t> reports{0};
        std::atomic<std::uint64_t> heldBack{0};
    };
    using Clock = std::chrono::steady_clock;

    void Publish(const MonitorStats& stats);
    void WriteMetrics(const MonitorStats& stats);
    // The frames lost since the last line, over the `seconds` it covers.
    void SayDrops(const MonitorStats& stats, long long seconds);

    HealthSettings settings_;
    EventOutputs* outputs_;
    const ReportPipeline* pipeline_ = nullptr;
    ReportTarget& text_;
    Counting counter_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastStats_ = started_;
    Clock::time_point lastMetrics_{};
    Clock::time_point lastDropCheck_ = started_;
    Clock::time_point lastWatchdog_{};
    std::uint64_t droppedAtLastCheck_ = 0;
    std::uint64_t beatsAtLastWatchdog_ = 0;
    long long watchdogMicros_ = 0;
    bool ready_ = false;
    bool metricsFailing_ = false;
};

}  // namespace vellox
