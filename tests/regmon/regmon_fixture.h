#pragma once
// Shared by the monitor suites: a memory store holding the watch list and
// the watched keys, a scripted prompter and a page that records its rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/regmon_scripted_prompter.h"
#include "platform/MemoryKeyStore.h"
#include "regmon/PackageChanges.h"
#include "regmon/RegMonitor.h"
#include "regmon/WatchList.h"

namespace vellox::testing {

class RecordingView : public RegMonitorView {
  public:
    void AddEntryRow(const std::string& item, const std::string& entry,
                     const std::string& value) override {
        calls.push_back("add " + item + "/" + entry + "=" + value);
    }
    void SetEntryValue(const std::string& item, const std::string& entry,
                       const std::string& value) override {
        calls.push_back("set " + item + "/" + entry + "=" + value);
    }
    void ShowKeptEntry(const std::string& item, const std::string& entry,
                       const std::string& value) override {
        calls.push_back("kept " + item + "/" + entry + "=" + value);
    }
    void RemoveEntryRow(const std::string& item, const std::string& entry) override {
        calls.push_back("remove " + item + "/" + entry);
    }
    std::vector<std::string> calls;
};

// Sets a value of a key below a root, creating the key when needed.
inline void PutValue(KeyStore& store, KeyHandle root, const std::string& path,
                     const std::string& name, const std::string& data) {
    KeyHandle key = 0;
    ASSERT_EQ(store.CreateKey(root, path, &key), kErrorSuccess) << path;
    ASSERT_EQ(store.SetStringValue(key, name, data), kErrorSuccess) << path << " " << name;
    store.CloseKey(key);
}

inline void MakeKey(KeyStore& store, KeyHandle root, const std::string& path) {
    KeyHandle key = 0;
    ASSERT_EQ(store.CreateKey(root, path, &key), kErrorSuccess) << path;
    store.CloseKey(key);
}

// The value's data, or "<error N>".
inline std::string ValueOf(KeyStore& store, KeyHandle root, const std::string& path,
                           const std::string& name) {
    KeyHandle key = 0;
    if (const long rc = store.OpenKey(root, path, KeyAccess::Query, &key); rc != kErrorSuccess)
        return "<error " + std::to_string(rc) + ">";
    std::string data;
    const long rc = store.QueryValue(key, name, &data);
    store.CloseKey(key);
    return rc == kErrorSuccess ? data : "<error " + std::to_string(rc) + ">";
}

inline bool KeyExists(KeyStore& store, KeyHandle root, const std::string& path) {
    KeyHandle key = 0;
    if (store.OpenKey(root, path, KeyAccess::Query, &key) != kErrorSuccess) return false;
    store.CloseKey(key);
    return true;
}

class RegMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegistryMonitorEnabled = true;
        // The machine's own package manager is neither asked nor waited for.
        SetPackageDatabaseRoot("");
    }
    void TearDown() override { RegistryMonitorEnabled = true; }

    // Adds one watch-list value ("item;KIND" = data).
    void Watch(const std::string& name, const std::string& data) {
        PutValue(store_, kHkeyCurrentUser, WatchListKeyPath(), name, data);
    }

    // Builds the monitor on `store` (the memory store unless told) and reads
    // the snapshot and the current state, as the page does when it starts.
    CRegMonitor& Start(KeyStore* store = nullptr, std::string windowsDirectory = {}) {
        monitor_ = std::make_unique<CRegMonitor>(store ? *store : store_, prompter_,
                                                 std::move(windowsDirectory));
        monitor_->SetView(&view_);
        monitor_->ReadInitialState();
        return *monitor_;
    }

    MemoryKeyStore store_;
    ScriptedPrompter prompter_;
    RecordingView view_;
    std::unique_ptr<CRegMonitor> monitor_;
};

}  // namespace vellox::testing
