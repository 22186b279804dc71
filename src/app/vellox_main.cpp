// vellox: the desktop program. Binds the profile to the user's settings
// folder, then runs the window layer's start-up with the capture process:
// the capture program beside this one captures and detects, this program
// only shows (it holds no capture right and never opens a capture).
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "engine/DetectionSettings.h"
#include "platform/FileKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsFolder.h"
#include "platform/SettingsStore.h"
#include "regmon/GuardBaseline.h"
#include "report/EventOutputs.h"
#include "shell/CaptureProcess.h"
#include "shell/DesktopNotifications.h"
#include "shell/SessionBus.h"
#include "shell/Startup.h"

int main(int argc, char** argv) {
    // Before Qt: no library may start a bus daemon of its own.
    const bool sessionBus = vellox::PrepareSessionBus();
    QApplication app(argc, argv);
    const vellox::FileKeyStoreRoots roots = vellox::FileKeyStore::CurrentUserRoots();
    vellox::FileKeyStore store(roots);
    const std::string folder = vellox::ProfileFolder(roots);
    vellox::SettingsStore settings(store, vellox::profile::kRootPath);
    vellox::SetGuardBaselineFile(folder + "/" + vellox::kGuardBaselineName);

    vellox::StartupParts parts;
    parts.settings = &settings;
    if (!sessionBus) parts.logNotice = vellox::kNoSessionBusLine;
    if (const std::string problem = vellox::SettingsFolderProblem(folder); !problem.empty()) {
        parts.startupNotice = vellox::SettingsFolderWarning(folder, problem);
        std::fprintf(stderr, "vellox: %s\n", parts.startupNotice.c_str());
    }
    vellox::CaptureProcess capture(
        QCoreApplication::applicationDirPath().toStdString() + "/vellox-monitor");
    parts.monitor = capture.Binding();
    parts.makeNotifications = [] { return vellox::MakeDesktopNotificationServer(); };
    parts.monitor.reloadSettings = [] { vellox::GetDetectionSettings(true); };
    // The guard's JSON lines and system log as the Options name them at
    // start; the capture process writes the attacks' own.
    auto outputs = std::make_unique<vellox::EventOutputs>(
        [](const std::string& notice) { std::fprintf(stderr, "vellox: %s\n", notice.c_str()); });
    outputs->ConfigureFromProfile(settings, "vellox");
    if (outputs->Active()) vellox::SetEventOutputs(outputs.get());
    const int code = vellox::RunDesktopProgram(app, std::move(parts));
    vellox::SetEventOutputs(nullptr);
    outputs->Flush();
    return code;
}
