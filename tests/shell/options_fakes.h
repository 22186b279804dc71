#pragma once
// A table of adapters for the Options suites, and the profile, prompter and
// autostart folder each of them starts from.
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GuiFakes.h"
#include "platform/AutostartEntry.h"
#include "platform/ProfileNames.h"
#include "shell/AdapterSource.h"
#include "shell/COptionsDlg.h"

namespace vellox::test {

class TableAdapters : public AdapterSource {
  public:
    // Keys in enumeration order with their descriptions ("" for none).
    std::vector<std::pair<std::string, std::string>> table;

    void EnumAdapters(std::vector<std::string>& adapters) override {
        adapters.clear();
        for (const auto& row : table) adapters.push_back(row.first);
    }
    bool IsValidAdapter(const std::string& text) override {
        const std::string key = text.substr(0, text.find(':'));
        for (const auto& row : table) {
            if (row.first == key) return true;
        }
        return false;
    }
    std::string GetAdapterDescription(const std::vector<std::string>&,
                                      const std::string& key) override {
        for (const auto& row : table) {
            if (row.first == key && !row.second.empty()) return row.second;
        }
        return "not found!";
    }
};

struct OptionsWorld {
    MemoryProfile profile;
    FakePrompter prompter;
    TableAdapters adapters;
    QTemporaryDir folder;
    AutostartEntry autostart{(folder.path() + QStringLiteral("/autostart")).toStdString()};

    OptionsServices Services() {
        OptionsServices services;
        services.settings = &profile.settings;
        services.prompter = &prompter;
        services.adapters = &adapters;
        services.autostart = &autostart;
        services.workFolder = "/opt/vellox";
        return services;
    }
    SettingsStore& Settings() { return profile.settings; }
    // One adapter, stored as the chosen one.
    void UseAdapter(const std::string& key, const std::string& description) {
        adapters.table = {{key, description}};
        profile.settings.WriteProfileString(profile::kSettings, profile::kAdapterName, key);
    }
    // The sheet as the Options command opens it, shown.
    std::unique_ptr<COptionsDlg> OpenSheet() {
        auto sheet = std::make_unique<COptionsDlg>(Services());
        sheet->Open();
        sheet->show();
        return sheet;
    }
    // An integer entry, or -99 when it is missing.
    int Int(const char* section, const char* entry) {
        return profile.settings.GetProfileInt(section, entry, -99);
    }
    std::string Text(const char* section, const char* entry) {
        return profile.settings.GetProfileString(section, entry, "(missing)");
    }
};

}  // namespace vellox::test
