/*
 * Copies the stored setting into the program-wide flag, where every value other than zero counts
 * as on.
 */
#include "regmon/RegistryMonitorSwitch.h"

#include "platform/ProfileNames.h"
#include "regmon/RegMonitor.h"

namespace vellox {

void ReadRegistryMonitorSwitch(const SettingsStore& profile) {
    RegistryMonitorEnabled = profile.GetProfileInt(profile::kSettings, profile::kEnabledRegmon,
                                                   profile::defaults::kEnabledRegmon) != 0;
}

}  // namespace vellox
