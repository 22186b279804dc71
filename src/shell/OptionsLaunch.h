#pragma once
// Where the Options sheet is opened: by the main window's Options command,
// and once at start when no adapter has been chosen yet.
#include <optional>
#include <string>

#include "shell/COptionsDlg.h"

namespace vellox {

class CWndListDlg;

// Told after the first start's sheet was cancelled.
inline constexpr char kNoAdapterChosen[] =
    "No adapter was chosen, so network monitoring is off.\nEverything else works; choose an "
    "adapter in File > Options to start monitoring.";

// With no "AdapterName" stored, runs the sheet modally without an owner, with
// a sentence saying what to choose, and returns the adapter to start with:
// the one stored after OK, empty after Cancel (which is explained in a box).
// With an adapter stored, opens nothing and returns no value.
std::optional<std::string> RunFirstStartOptions(const OptionsServices& services);

// Makes the window's Options command run the sheet, owned by the window;
// when the sheet leaves another adapter stored, the window's monitor
// restarts on it. `services` must outlive the window.
void InstallOptionsCommand(CWndListDlg& window, const OptionsServices& services);

}  // namespace vellox
