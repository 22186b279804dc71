#include "shell/OptionsLaunch.h"

#include "platform/Prompter.h"
#include "shell/CWndListDlg.h"
#include "shell/OptionsRules.h"

namespace vellox {

std::optional<std::string> RunFirstStartOptions(const OptionsServices& services) {
    if (!ReadStoredAdapter(*services.settings).empty()) return std::nullopt;
    COptionsDlg sheet(services, nullptr);
    sheet.ShowFirstStartNote();
    // Only OK counts: an adapter written by Apply before a Cancel is not taken.
    if (sheet.Run() == QDialog::Accepted) return ReadStoredAdapter(*services.settings);
    services.prompter->Show(kNoAdapterChosen, "Vellox", PromptButtons::Ok, PromptIcon::Information);
    return std::string();
}

void InstallOptionsCommand(CWndListDlg& window, const OptionsServices& services) {
    window.SetOptionsHandler([&window, &services] {
        COptionsDlg sheet(services, &window);
        sheet.Run();
        // A new adapter, stored by OK or Apply, is watched at once; so is the
        // same one when its monitor has ended. Otherwise the running monitor
        // takes the new settings.
        const std::string stored = ReadStoredAdapter(*services.settings);
        const bool restart =
            !stored.empty() && (stored != window.AdapterKey() || window.MonitorFinished());
        if (!restart || !window.RestartMonitor(stored)) window.MonitorSettingsChanged();
    });
}

}  // namespace vellox
