#pragma once
// What the report-pipeline tests share: a sink that writes down every output
// as a short text, and port-scan reports from chosen sources.
#include <mutex>
#include <string>
#include <vector>

#include "fakes/engine_frames.h"
#include "report/ReportSink.h"
#include "report/ReportText.h"

namespace vellox::testing {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kStart = 931172615LL * kSecond;  // Mon Jul 05 11:03:35 1999 UTC

// Every output as a short text: "scan 10.0.0.7", "held 3:5/4" (type:reports/sources)
// or "lost 5".
class RecordingSink : public ReportSink {
  public:
    void OnAttack(const AttackEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::string(event.type == AttackPortScan ? "scan " : "bo ") +
                       HackerAddressText(event) +
                       (event.hackerName.empty() ? "" : " (" + event.hackerName + ")"));
    }
    void OnHeldBack(const HeldBackSummary& summary) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text = "held";
        for (const HeldBackCount& count : summary.counts) {
            text += " " + std::to_string(count.type) + ":" + std::to_string(count.reports) + "/" +
                    std::to_string(count.sources);
        }
        seen.push_back(text);
        summarySeconds.push_back(summary.secondMicros);
    }
    void OnReportsLost(std::uint64_t count) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back("lost " + std::to_string(count));
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::int64_t> summarySeconds;
};

inline AttackEvent Scan(std::uint32_t source, std::int64_t micros) {
    AttackEvent event;
    event.type = AttackPortScan;
    event.direction = Outgoing;  // the station's reset: the scanner is its destination
    event.frameTimeMicros = micros;
    event.sourceAddress = IpAddress::FromV4(Ip(10, 0, 0, 1));
    event.destinationAddress = IpAddress::FromV4(source);
    event.sourcePort = 139;
    event.destinationPort = 1031;
    return event;
}

// Spoofed sources 172.16.x.y, one for each i.
inline std::uint32_t Spoofed(int i) {
    return Ip(172, 16, static_cast<std::uint8_t>(i / 250), static_cast<std::uint8_t>(i % 250 + 1));
}
inline const std::uint32_t kScanner = Ip(10, 0, 0, 7);

}  // namespace vellox::testing
