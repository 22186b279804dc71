/*
 * Turns a MonitorStats snapshot into Prometheus text and puts a text in place of a file in one
 * step. The two functions share no state: the caller hands the result of PrometheusMetrics to
 * ReplaceFileWhole.
 */
#include "monitor_metrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/WholeLines.h"

namespace vellox {
namespace {

// A label value with '\', '"' and line feeds escaped.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        // A raw line feed would end the sample line inside the quotes, so it becomes a backslash
        // and an "n"; the other two characters keep themselves behind a backslash.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string PrometheusMetrics(const MonitorStats& stats, const std::string& interface) {
    const std::string labels = "{interface=\"" + LabelValue(interface) + "\"}";
    std::string text;
    // Each call adds three lines; with 7 reports on eth0 the last one reads:
    // vellox_reports_total{interface="eth0"} 7
    auto metric = [&](const char* name, const char* type, const char* help, std::uint64_t value) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type +
                "\n" + name + labels + " " + std::to_string(value) + "\n";
    };
    metric("vellox_frames_total", "counter", "Frames handed to the attack rules.", stats.frames);
    // A replayed file has no capture losses to count, so these samples are left out rather than
    // shown as 0.
    if (stats.live) {
        metric("vellox_captured_frames_total", "counter", "Frames the capture received.",
               stats.captured);
        metric("vellox_dropped_kernel_frames_total", "counter",
               "Frames lost in the capture's kernel buffer.", stats.droppedKernel);
        metric("vellox_dropped_interface_frames_total", "counter",
               "Frames lost by the interface or its driver.", stats.droppedInterface);
        metric("vellox_interface_lost_total", "counter",
               "Times the watched interface went away.", stats.interfaceLosses);
    }
    metric("vellox_reports_total", "counter", "Attack reports shown.", stats.reports);
    metric("vellox_held_back_reports_total", "counter", "Reports the report limit held back.",
           stats.heldBack);
    metric("vellox_reports_lost_total", "counter",
           "Reports lost because they came faster than the outputs took them.", stats.reportsLost);
    metric("vellox_event_lines_lost_total", "counter", "Event lines an output could not take.",
           stats.eventLinesLost);
    metric("vellox_uptime_seconds", "gauge", "Seconds since the monitor started.",
           static_cast<std::uint64_t>(stats.uptimeSeconds));
    return text;
}

bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".tmp";
    // The temporary file lies in the same folder because rename cannot cross file systems. O_TRUNC
    // empties one left by an earlier run, and O_NOFOLLOW makes the open fail when a symbolic link
    // stands at that name.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const int written = WriteWholeLines(fd, text);
    if (written != 0 || close(fd) != 0) {
        // WriteWholeLines returns the error number itself, while close leaves it in errno.
        error = temporary + ": " + std::strerror(written != 0 ? written : errno);
        unlink(temporary.c_str());
        return false;
    }
    // Until this succeeds `path` keeps its former content, so a failure at any step costs only the
    // update.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vellox
