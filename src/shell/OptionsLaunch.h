#pragma once
// Where the Options sheet is opened: by the main window's Options command,
// and once at start when no adapter has been chosen yet.
#include <optional>
#include <string>

#include "shell/COptionsDlg.h"

namespace vellox {

class CWndListDlg;

// With no "AdapterName" stored, runs the sheet modally without an owner and
// returns the adapter to start with: the one stored after OK, empty after
// Cancel. With an adapter stored, opens nothing and returns no value.
std::optional<std::string> RunFirstStartOptions(const OptionsServices& services);

// Makes the window's Options command run the sheet, owned by the window;
// when the sheet leaves another adapter stored, the window's monitor
// restarts on it. `services` must outlive the window.
void InstallOptionsCommand(CWndListDlg& window, const OptionsServices& services);

}  // namespace vellox
