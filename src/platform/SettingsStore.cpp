#include "platform/SettingsStore.h"

#include <atomic>
#include <charconv>
#include <cstdint>

#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"

namespace vellox {

namespace {

// A whole decimal number with optional surrounding blanks and sign, within
// the range of int; anything else is no number.
bool ParseProfileInt(std::string_view text, int* value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::int64_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

std::atomic<SettingsStore*> installedProfile{nullptr};

}  // namespace

SettingsStore::SettingsStore(KeyStore& store, std::string rootPath)
    : store_(store), rootPath_(std::move(rootPath)) {}

std::string SettingsStore::SectionPath(std::string_view section) const {
    std::string path = rootPath_;
    path += '\\';
    path += section;
    return path;
}

long SettingsStore::ReadEntry(std::string_view section, std::string_view entry,
                              std::string* text) const {
    KeyHandle key;
    long rc = store_.OpenKey(kHkeyCurrentUser, SectionPath(section), KeyAccess::Query, &key);
    if (rc == kErrorSuccess) {
        rc = store_.QueryValue(key, std::string(entry), text);
        store_.CloseKey(key);
    }
    if (rc != kErrorSuccess && fallback_ != nullptr) return fallback_->ReadEntry(section, entry, text);
    return rc;
}

int SettingsStore::GetProfileInt(std::string_view section, std::string_view entry,
                                 int defaultValue) const {
    std::string text;
    int value;
    if (ReadEntry(section, entry, &text) != kErrorSuccess || !ParseProfileInt(text, &value)) {
        return defaultValue;
    }
    return value;
}

std::string SettingsStore::GetProfileString(std::string_view section, std::string_view entry,
                                            std::string_view defaultValue) const {
    std::string text;
    if (ReadEntry(section, entry, &text) != kErrorSuccess) return std::string(defaultValue);
    return text;
}

long SettingsStore::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    return WriteProfileString(section, entry, std::to_string(value));
}

long SettingsStore::WriteProfileString(std::string_view section, std::string_view entry,
                                       std::string_view value) {
    // The section is created as a leaf key in one call, so only it becomes a
    // file and the folders above it stay folders.
    KeyHandle key;
    if (long rc = store_.CreateKey(kHkeyCurrentUser, SectionPath(section), &key);
        rc != kErrorSuccess) {
        return rc;
    }
    long rc = store_.SetStringValue(key, std::string(entry), std::string(value));
    store_.CloseKey(key);
    return rc;
}

long SettingsStore::DeleteSection(std::string_view section) {
    if (section.empty()) return kErrorInvalidParameter;
    KeyHandle root;
    long rc = store_.OpenKey(kHkeyCurrentUser, rootPath_, KeyAccess::Full, &root);
    if (rc == kErrorFileNotFound) return kErrorSuccess;  // no profile, so no section either
    if (rc != kErrorSuccess) return rc;
    rc = store_.DeleteSubkey(root, std::string(section));
    store_.CloseKey(root);
    return rc == kErrorFileNotFound ? kErrorSuccess : rc;
}

SettingsStore& Profile() {
    if (SettingsStore* profile = installedProfile.load()) return *profile;
    // Nothing installed: an empty profile in memory, so a reader gets its
    // default and a stray write never reaches the user's real settings.
    static MemoryKeyStore emptyStore;
    static SettingsStore emptyProfile(emptyStore, profile::kRootPath);
    return emptyProfile;
}

void SetProfile(SettingsStore* profile) { installedProfile.store(profile); }

}  // namespace vellox
