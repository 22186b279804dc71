// vellox: the desktop program. Binds the profile to the user's settings
// folder, then runs the window layer's start-up with the monitor thread.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/FileKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsFolder.h"
#include "platform/SettingsStore.h"
#include "regmon/GuardBaseline.h"
#include "shell/Startup.h"

#ifdef VELLOX_HAVE_MONITOR
#include "capture/MonitorThread.h"
#include "engine/DetectionSettings.h"
#include "engine/FrameDispatch.h"
#include "report/EventOutputs.h"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const vellox::FileKeyStoreRoots roots = vellox::FileKeyStore::CurrentUserRoots();
    vellox::FileKeyStore store(roots);
    const std::string folder = vellox::ProfileFolder(roots);
    vellox::SettingsStore settings(store, vellox::profile::kRootPath);
    vellox::SetGuardBaselineFile(folder + "/" + vellox::kGuardBaselineName);

    vellox::StartupParts parts;
    parts.settings = &settings;
    if (const std::string problem = vellox::SettingsFolderProblem(folder); !problem.empty()) {
        parts.startupNotice = vellox::SettingsFolderWarning(folder, problem);
        std::fprintf(stderr, "vellox: %s\n", parts.startupNotice.c_str());
    }
#ifdef VELLOX_HAVE_MONITOR
    parts.monitor.stopEvent = &vellox::StopEvent;
    parts.monitor.buffersFree = &vellox::BuffersFree;
    parts.monitor.packetsProcessed = &vellox::PacketsProcessed;
    parts.monitor.reloadSettings = [] { vellox::GetDetectionSettings(true); };
    parts.monitor.threadBody = [](vellox::MonitorHost& host) {
        return vellox::MonitorThread(host);
    };
    parts.monitor.prepare = [] { vellox::PrepareMonitor(); };
    parts.monitor.requestStop = [] { return vellox::RequestMonitorStop(); };
    parts.monitor.stopAcknowledged = [] { return vellox::MonitorStopAcknowledged(); };
    // JSON lines and the system log as the Options name them at start.
    auto outputs = std::make_unique<vellox::EventOutputs>(
        [](const std::string& notice) { std::fprintf(stderr, "vellox: %s\n", notice.c_str()); });
    outputs->ConfigureFromProfile(settings, "vellox");
    if (outputs->Active()) vellox::SetEventOutputs(outputs.get());
    const int code = vellox::RunDesktopProgram(app, std::move(parts));
    vellox::SetEventOutputs(nullptr);
    outputs->Flush();
    // A monitor thread that did not end in time may still be reporting: the
    // outputs stay until the process ends.
    outputs.release();
    return code;
#else
    return vellox::RunDesktopProgram(app, std::move(parts));
#endif
}
