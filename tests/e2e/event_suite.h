#pragma once
// What the end-to-end suites share: the program, the shipped sample and its
// report counts, the helper scripts, the event schema and splitting output
// into lines.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline const std::string kSource = VELLOX_SOURCE_DIR;
inline const std::string kMonitor = VELLOX_MONITOR_PROGRAM;
inline const std::string kSample = kSource + "/tests/fixtures/sample/attacks.pcap";
inline const std::string kSampleStation = "02:00:0a:c8:4d:02";
inline const std::string kEventLines = kSource + "/tests/e2e/event_lines.py";
inline const std::string kSchema = kSource + "/resources/schema/vellox-event.schema.json";
inline const std::string kScanCapture = kSource + "/tests/e2e/scan_capture.py";

// The sample's reports: its 98 attacks (as its own test names them) and the
// records of its 2 scans (one from each of its two attackers, past five
// ports), a record when a scan is found and one when it ends.
inline constexpr std::size_t kSampleAttacks = 98;
inline constexpr std::size_t kSampleScans = 2;
inline constexpr std::size_t kSampleScanRecords = 2 * kSampleScans;
inline constexpr std::size_t kSampleReports = kSampleAttacks + kSampleScanRecords;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace e2e
