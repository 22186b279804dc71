/*
 * Gathers the monitor's counters into one snapshot and passes them on as stats events, a metrics
 * file and text lines about lost frames, and tells the service manager how the run stands. Pass
 * compares the clock with one time stamp per job and takes a snapshot only when a job is due;
 * Publish, WriteMetrics and SayDrops then work from that same copy, so their numbers agree. Finish
 * does these jobs once more without waiting for their times, so it belongs after the last Pass.
 */
#include "monitor_health.h"

#include <algorithm>
#include <cstdio>

#include "capture/MonitorThread.h"
#include "engine/FrameDispatch.h"
#include "monitor_metrics.h"
#include "monitor_notify.h"
#include "platform/CaptureStatistics.h"

namespace vellox {
namespace {

// Metrics are rewritten this often when no stats interval is set (or a longer one).
constexpr auto kMetricsEvery = std::chrono::seconds(15);

}  // namespace

// `outputs` may be null; it and `text` are kept by address, so both must outlive this object.
MonitorHealth::MonitorHealth(HealthSettings settings, EventOutputs* outputs, ReportTarget& text)
    : settings_(std::move(settings)), outputs_(outputs), text_(text),
      watchdogMicros_(WatchdogMicros()) {}

MonitorStats MonitorHealth::Snapshot() const {
    MonitorStats stats;
    stats.timeMicros = WallTimeMicros();
    stats.uptimeSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count();
    // Relaxed is enough: the number is only shown, and no other data is read on the strength of
    // it.
    stats.frames = FramesDispatched.load(std::memory_order_relaxed);
    const CaptureStatistics capture = LatestCaptureStatistics();
    stats.live = capture.live;
    stats.captured = capture.received;
    stats.droppedKernel = capture.droppedKernel;
    stats.droppedInterface = capture.droppedInterface;
    stats.interfaceLosses = InterfaceLosses.load();
    stats.reports = counter_.reports.load();
    stats.heldBack = counter_.heldBack.load();
    if (pipeline_ != nullptr) stats.reportsLost = pipeline_->ReportsLost();
    if (outputs_ != nullptr) stats.eventLinesLost = outputs_->LinesLost();
    return stats;
}

void MonitorHealth::Pass() {
    const Clock::time_point now = Clock::now();
    if (!ready_ && CaptureActive()) {
        ready_ = true;
        NotifyServiceManager("READY=1");
    }
    // The watchdog hears from us only while the capture loop beats.
    if (watchdogMicros_ > 0 && now - lastWatchdog_ >= std::chrono::microseconds(watchdogMicros_ / 2)) {
        // Without a new beat lastWatchdog_ stays as it was, so the next Pass tests again and the
        // first new beat is reported at once. Half the wanted interval leaves a margin: for
        // 30000000 microseconds a message is due after 15 seconds.
        const std::uint64_t beats = CaptureBeats();
        if (beats != beatsAtLastWatchdog_) {
            beatsAtLastWatchdog_ = beats;
            lastWatchdog_ = now;
            NotifyServiceManager("WATCHDOG=1");
        }
    }
    const bool statsDue = settings_.statsIntervalSeconds > 0 &&
                          now - lastStats_ >= std::chrono::seconds(settings_.statsIntervalSeconds);
    const bool metricsDue = !settings_.metricsFile.empty() && now - lastMetrics_ >= kMetricsEvery;
    const bool dropsDue = now - lastDropCheck_ >= std::chrono::seconds(settings_.dropLineSeconds);
    if (!statsDue && !metricsDue && !dropsDue) return;
    const MonitorStats stats = Snapshot();
    if (statsDue) {
        lastStats_ = now;
        Publish(stats);
    }
    // A stats event rewrites the metrics too and restarts their time: with stats every 10 seconds
    // the 15 never run out, with stats every 60 the file is also written in between.
    if (statsDue || metricsDue) WriteMetrics(stats);
    if (dropsDue) {
        lastDropCheck_ = now;
        SayDrops(stats, settings_.dropLineSeconds);
    }
}

void MonitorHealth::Finish() {
    const MonitorStats stats = Snapshot();
    // Frames lost after the last line are said too, over the part of the
    // span that had passed: a stop must not swallow them.
    const auto since = Clock::now() - lastDropCheck_;
    // Rounded up and at least 1: a stop 12.3 seconds after the last check says "13 seconds".
    SayDrops(stats, std::max<long long>(
                        1, std::chrono::ceil<std::chrono::seconds>(since).count()));
    if (settings_.statsIntervalSeconds > 0) Publish(stats);
    WriteMetrics(stats);
    NotifyServiceManager("STOPPING=1");
}

void MonitorHealth::Publish(const MonitorStats& stats) {
    // The event outputs only: the text keeps its lines for what a person must see.
    if (outputs_ != nullptr) outputs_->Stats(stats);
}

void MonitorHealth::WriteMetrics(const MonitorStats& stats) {
    if (settings_.metricsFile.empty()) return;
    // Stamped before the attempt, so a failed write waits for its next turn instead of being
    // repeated in every Pass.
    lastMetrics_ = Clock::now();
    std::string error;
    const bool written =
        ReplaceFileWhole(settings_.metricsFile, PrometheusMetrics(stats, settings_.label), error);
    // Said once per stretch of failures, tried again each time.
    if (!written && !metricsFailing_) text_.AddLine("Unable to write the metrics: " + error);
    metricsFailing_ = !written;
}

void MonitorHealth::SayDrops(const MonitorStats& stats, long long seconds) {
    // Both counts run from the start, so the news is the difference: with 100 at the last check
    // and now 120 by the kernel and 30 by the interface, the line says 50 frames. A total that did
    // not grow says nothing.
    const std::uint64_t dropped = stats.droppedKernel + stats.droppedInterface;
    if (dropped > droppedAtLastCheck_) {
        const std::string span = seconds == 60  ? "minute"
                                 : seconds == 1 ? "second"
                                                : std::to_string(seconds) + " seconds";
        text_.AddLine("Capture dropped " + std::to_string(dropped - droppedAtLastCheck_) +
                      " frames in the last " + span + " (" + std::to_string(stats.droppedKernel) +
                      " by the kernel, " + std::to_string(stats.droppedInterface) +
                      " by the interface so far)");
    }
    droppedAtLastCheck_ = dropped;
}

}  // namespace vellox
