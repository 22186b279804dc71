#pragma once
// The fleet's configuration file, /etc/vellox/vellox.conf unless --config
// names another: the profile's sections and entries in INI form, read
// before the instance's own profile (whose entries win), and the [Monitor]
// section for what the command line can also say.
//
//   # comment (also ';')
//   [Settings]
//   ReportLimit=10
//   EventFile=/var/log/vellox/events.json
//   [Safeports]
//   port1=139
//   [Monitor]
//   Sensor=branch-office-7
//   SyslogFacility=local3
//
// Only known sections and entries are taken; numbers must be numbers.
#include <memory>
#include <string>

#include "platform/MemoryKeyStore.h"
#include "platform/SettingsStore.h"

namespace vellox {

inline constexpr char kDefaultConfigFile[] = "/etc/vellox/vellox.conf";

class MonitorConfig {
  public:
    MonitorConfig();

    // Reads `path`; a missing file is no error unless `required`. False with
    // "FILE:LINE: what is wrong" (or "FILE: reason") for the first error.
    bool Load(const std::string& path, bool required, std::string& error);

    // The entries as a profile, to stand behind the instance's one.
    const SettingsStore& Settings() const { return *settings_; }
    // [Monitor] Sensor and SyslogFacility; empty when not set.
    const std::string& Sensor() const { return sensor_; }
    const std::string& SyslogFacility() const { return facility_; }

  private:
    bool Take(const std::string& section, const std::string& key, const std::string& value,
              std::string& problem);

    MemoryKeyStore store_;
    std::unique_ptr<SettingsStore> settings_;
    std::string sensor_;
    std::string facility_;
};

}  // namespace vellox
