// vellox: the desktop program. Binds the profile to the user's settings
// folder, then runs the window layer's start-up with the monitor thread.
#include <QApplication>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "shell/Startup.h"

#if __has_include("platform/FileKeyStore.h")
#include "platform/FileKeyStore.h"
#define VELLOX_HAVE_FILE_STORE 1
#else
#include "platform/MemoryKeyStore.h"
#endif

#ifdef VELLOX_HAVE_MONITOR
#include "capture/MonitorThread.h"
#include "engine/DetectionSettings.h"
#include "engine/FrameDispatch.h"
#endif

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return "/";
}

std::string ConfigFolder(const std::string& home) {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return config;
    }
    return home + "/.config";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string home = HomeFolder();
#ifdef VELLOX_HAVE_FILE_STORE
    vellox::FileKeyStore store(home, ConfigFolder(home));
#else
    // No file store in this build yet: settings last for one run only.
    (void)ConfigFolder;
    vellox::MemoryKeyStore store;
#endif
    vellox::SettingsStore settings(store, vellox::profile::kRootPath);

    vellox::StartupParts parts;
    parts.settings = &settings;
#ifdef VELLOX_HAVE_MONITOR
    parts.monitor.stopEvent = &vellox::StopEvent;
    parts.monitor.buffersFree = &vellox::BuffersFree;
    parts.monitor.packetsProcessed = &vellox::PacketsProcessed;
    parts.monitor.reloadSettings = [] { vellox::GetDetectionSettings(true); };
    parts.monitor.threadBody = [](vellox::MonitorHost& host) { return vellox::MonitorThread(host); };
#endif
    return vellox::RunDesktopProgram(app, std::move(parts));
}
