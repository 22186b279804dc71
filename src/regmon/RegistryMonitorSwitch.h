#pragma once
// Reading the program-wide enable switch of the registry monitor from the
// profile.
#include "platform/SettingsStore.h"

namespace vellox {

// Sets RegistryMonitorEnabled from "EnabledRegmon" in "Settings" (default 1).
void ReadRegistryMonitorSwitch(const SettingsStore& profile);

}  // namespace vellox
