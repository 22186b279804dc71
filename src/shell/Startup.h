#pragma once
// The desktop program's start-up: single instance, work folder, the main
// window and the monitor thread, then the event loop.
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "shell/MonitorBinding.h"

class QApplication;

namespace vellox {

class Prompter;
class SettingsStore;
class NotificationServer;
class TrayBackend;

struct StartupParts {
    SettingsStore* settings = nullptr;  // the profile, bound to the program's root
    Prompter* prompter = nullptr;       // none: message boxes
    MonitorBinding monitor;
    std::function<std::unique_ptr<TrayBackend>()> makeTray;  // none: the desktop's tray
    QString instanceName;                                    // empty: the per-user default
    std::string startupNotice;  // told once in a box when the first copy starts (empty: none)
    std::string logNotice;      // the log window's first line (empty: none)
    // Where attack warnings may go as desktop notifications; none: nowhere
    // (the warning is always the box). The program passes the desktop's.
    std::function<std::unique_ptr<NotificationServer>()> makeNotifications;
    // The folder the program file is in; empty: the running program's own.
    // It becomes the work folder when "Location" is not set.
    QString programFolder;
};

// Makes the work folder the current folder: "Location" when it is set, else
// the program's folder, which is then stored as "Location". False, with the
// current folder unchanged, when that folder cannot be used (missing, not a
// folder, or not writable for the log file).
bool EnterWorkFolder(SettingsStore& settings, const QString& programFolder);

// Runs the program; returns the process's exit code.
int RunDesktopProgram(QApplication& app, StartupParts parts);

}  // namespace vellox
