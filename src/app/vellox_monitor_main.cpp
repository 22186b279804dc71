// vellox-monitor: the monitor thread, receive loop, rules, reports and log
// file of the desktop program, without a window; with --serve, the capture
// process of the desktop program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "monitor_config.h"
#include "monitor_options.h"
#include "monitor_rights.h"
#include "monitor_serve.h"
#include "platform/VersionBanner.h"

int main(int argc, char** argv) {
    if (vellox::IsServeCommand(argc, argv)) return vellox::RunServeCommand(argc, argv);
    // The capture right alone, and only until the capture is activated.
    if (!vellox::KeepOnlyCaptureRight()) {
        std::fprintf(stderr, "vellox-monitor: cannot set its rights: %s\n", std::strerror(errno));
        return 2;
    }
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
    // A recorded capture needs no right at all.
    if (!options.readFile.empty()) vellox::DropCaptureRight();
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
