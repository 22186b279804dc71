// vellox-monitor: the monitor thread, receive loop, rules, reports and log
// file of the desktop program, without a window.
#include <cstdio>
#include <string>

#include "monitor_config.h"
#include "monitor_options.h"
#include "platform/VersionBanner.h"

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
    if (options.version) {
        std::printf("vellox-monitor %s\n", vellox::kVersionText);
        return 0;
    }
    // The configuration is checked once, before any monitor starts.
    vellox::MonitorConfig config;
    const bool named = !options.configFile.empty();
    const std::string file = named ? options.configFile : vellox::kDefaultConfigFile;
    if (!config.Load(file, named, error)) {
        std::fprintf(stderr, "vellox-monitor: %s\n", error.c_str());
        return 2;
    }
    if (options.checkConfig) {
        std::printf("%s: good\n", file.c_str());
        return 0;
    }
    if (options.interfaces.size() > 1) return vellox::RunMonitorPerInterface(options);
    return vellox::RunHeadlessMonitor(options);
}
