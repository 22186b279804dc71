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
        // A new adapter, stored by OK or Apply, is watched at once.
        const std::string stored = ReadStoredAdapter(*services.settings);
        if (!stored.empty() && stored != window.AdapterKey()) window.RestartMonitor(stored);
    });
}

}  // namespace vellox
