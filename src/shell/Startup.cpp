#include "shell/Startup.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <exception>

#include "platform/AutostartEntry.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "shell/AdapterSource.h"
#include "shell/AttackDialogs.h"
#include "shell/CSystemTray.h"
#include "shell/CWndListDlg.h"
#include "shell/DesktopNotifications.h"
#include "shell/ReportDialogs.h"
#include "shell/OptionsLaunch.h"
#include "shell/QtPrompter.h"
#include "shell/Resources.h"
#include "shell/ScreenFit.h"
#include "shell/SingleInstance.h"
#include "shell/StringTable.h"
#include "shell/TerminationWatch.h"

namespace vellox {

bool EnterWorkFolder(SettingsStore& settings, const QString& programFolder) {
    const std::string location =
        settings.GetProfileString(profile::kSettings, profile::kLocation, "");
    // A stored location gets no fallback: when it has gone missing the result is false, even if
    // the program's folder would do.
    const QString folder = location.empty() ? programFolder : QString::fromStdString(location);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // The log file is written here; a folder we may not write in is no work folder.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return false;
    if (!QDir::setCurrent(folder)) return false;
    // Stored only after the change worked, so after a failure the value stays empty and the next
    // start tries the program's folder again.
    if (location.empty()) {
        settings.WriteProfileString(profile::kSettings, profile::kLocation,
                                    QDir(folder).absolutePath().toStdString());
    }
    return true;
}

int RunDesktopProgram(QApplication& app, StartupParts parts) {
    InitShellResources();
    // The window lives in the tray: closing a dialog while it is hidden must
    // not end the program.
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName(LoadString(57344));
    app.setWindowIcon(LoadIcon(102));
    // Every window and dialog stays on the screen, at any size and scale.
    ScreenFitFilter screenFit;
    app.installEventFilter(&screenFit);

    SingleInstance instance(parts.instanceName.isEmpty() ? SingleInstance::DefaultName()
                                                         : parts.instanceName);
    if (instance.AskRunningCopy()) return 0;
    instance.Listen();

    SetProfile(parts.settings);
    QtPrompter boxes;
    Prompter& prompter = parts.prompter != nullptr ? *parts.prompter : boxes;
    if (!parts.startupNotice.empty()) {
        prompter.Show(parts.startupNotice, LoadString(57344).toStdString(), PromptButtons::Ok,
                      PromptIcon::Warning);
    }

    // An installed program has no "Location" yet: its own folder is the work folder.
    const QString programFolder = parts.programFolder.isEmpty()
                                      ? QCoreApplication::applicationDirPath()
                                      : parts.programFolder;
    if (!EnterWorkFolder(*parts.settings, programFolder)) {
        prompter.Show("Error setting up work folder\nProgram will not work properly.",
                      LoadString(57344).toStdString(), PromptButtons::Ok, PromptIcon::Error);
    }

    const std::unique_ptr<AdapterSource> adapters = MakeSystemAdapterSource();
    AutostartEntry autostart(AutostartEntry::DefaultFolder());
    const OptionsServices options{parts.settings, &prompter, adapters.get(), &autostart, {}};

    std::unique_ptr<CWndListDlg> window;
    try {
        // With no adapter chosen yet, the Options sheet comes before the window.
        const std::optional<std::string> chosenAdapter = RunFirstStartOptions(options);
        window = std::make_unique<CWndListDlg>(
            *parts.settings, prompter, parts.monitor,
            parts.makeTray ? parts.makeTray() : MakeSystemTrayBackend());
        if (chosenAdapter) window->SetAdapterKey(*chosenAdapter);
        InstallOptionsCommand(*window, options);
        if (!window->Create()) return 0;
        if (parts.makeNotifications) {
            CWndListDlg* shown = window.get();
            window->Dialogs()->UseNotifications(parts.makeNotifications(),
                                                [shown] { shown->ShowReports(); });
        }
        if (!parts.logNotice.empty()) window->AddLeadingLine(parts.logNotice);
    } catch (const std::exception&) {
        return 0;
    }
    QObject::connect(&instance, &SingleInstance::ActivateRequested, window.get(),
                     &CWndListDlg::BringForward);
    QObject::connect(window.get(), &CWndListDlg::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TerminationWatch termination;
    // An open guard question ends unanswered first; the window then closes
    // from the main loop, not from inside the question's own loop.
    QObject::connect(&termination, &TerminationWatch::Requested, window.get(), [&window] {
        QtPrompter::EndQuestions();
        QTimer::singleShot(0, window.get(), [&window] { window->close(); });
    });
    window->Start();
    return app.exec();
}

}  // namespace vellox
