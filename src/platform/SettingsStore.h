#pragma once
// The program's profile: sections and entries under one root key of a key
// store. Every reader passes its own default (readers of one entry do not
// share defaults). Writes create the section when needed.
#include <string>
#include <string_view>

#include "platform/KeyStore.h"

namespace vellox {

class SettingsStore {
  public:
    // Binds the profile to `rootPath` below HKEY_CURRENT_USER of `store`.
    SettingsStore(KeyStore& store, std::string rootPath);

    int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const;
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue = {}) const;
    // Both return a key-store result code (kErrorSuccess on success).
    long WriteProfileInt(std::string_view section, std::string_view entry, int value);
    long WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value);
    // Deletes the whole section with its entries; a missing section is no error.
    long DeleteSection(std::string_view section);

    // Entries this profile lacks are read from `fallback` (the fleet's
    // configuration file) before the reader's default; nullptr: none.
    // Writes never go there.
    void SetFallback(const SettingsStore* fallback) { fallback_ = fallback; }

    KeyStore& Store() const { return store_; }
    const std::string& RootPath() const { return rootPath_; }

  private:
    std::string SectionPath(std::string_view section) const;
    long ReadEntry(std::string_view section, std::string_view entry, std::string* text) const;

    KeyStore& store_;
    std::string rootPath_;
    const SettingsStore* fallback_ = nullptr;
};

// Where the settings readers find the program's profile (set once at start-up,
// before any reader runs; tests install their own). Until one is installed,
// Profile() is an empty profile in memory. SetProfile(nullptr) goes back to it.
SettingsStore& Profile();
void SetProfile(SettingsStore* profile);

}  // namespace vellox
