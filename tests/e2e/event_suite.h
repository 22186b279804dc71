#pragma once
// What the event, configuration, health and rotation suites share: the
// program, the shipped sample, the helper scripts and the event schema.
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

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace e2e
