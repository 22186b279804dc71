// vellox-monitor: the monitor thread, receive loop, rules, reports and log
// file of the desktop program, without a window.
#include <cstdio>
#include <string>

#include "monitor_options.h"

int main(int argc, char** argv) {
    vellox::MonitorOptions options;
    std::string error;
    if (!vellox::ParseMonitorOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vellox-monitor: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(vellox::kMonitorUsage, stdout);
        return 0;
    }
    if (options.interfaces.size() > 1) return vellox::RunMonitorPerInterface(options);
    return vellox::RunHeadlessMonitor(options);
}
