#pragma once
// The monitor's counters in the Prometheus text format, for node_exporter's
// textfile collector: the file is replaced whole (written beside it, then
// renamed), so a scrape never reads half of it.
#include <string>

#include "report/EventFields.h"

namespace vellox {

// The metrics text; `interface` labels every sample (the capture file's
// name when replaying).
std::string PrometheusMetrics(const MonitorStats& stats, const std::string& interface);

// Writes `text` to `path` by a rename; false with the reason.
bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace vellox
