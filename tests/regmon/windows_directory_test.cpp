/*
 * Checks two things the guard takes from its surroundings: where the Windows folder of a Wine
 * prefix lies, and whether the registry monitor is switched on. The first is worked out from
 * WINEPREFIX or else HOME and counts only if the folder exists; the second is read from the
 * settings into a global. Both are shared by the whole process, so the tests put back what they
 * change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/WindowsDirectory.h"
#include "regmon/RegMonitor.h"
#include "regmon/RegistryMonitorSwitch.h"
#include "regmon/regmon_temp_folder.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    // The old value is copied before the change, as the pointer from getenv may not outlive it. A
    // null value removes the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    // Empty when the variable was not set, which is different from set to "". The destructor needs
    // this to choose between setting and unsetting.
    std::optional<std::string> old_;
};

TEST(WindowsDirectory, IsTheWindowsFolderOfTheWinePrefixWhenItExists) {
    TempFolder temp("windir");
    const fs::path prefix = temp.Path() / "prefix";
    const fs::path home = temp.Path() / "home";
    fs::create_directories(prefix / "drive_c" / "windows");
    fs::create_directories(home / ".wine" / "drive_c" / "windows");
    // Declared after the temporary folder, so HOME is put back before that folder object is
    // destroyed.
    ScopedEnv homeEnv("HOME", home.c_str());
    {
        // The slash at the end must not show up doubled in the result.
        ScopedEnv wine("WINEPREFIX", (prefix.string() + "/").c_str());
        EXPECT_EQ(WindowsDirectory(), (prefix / "drive_c" / "windows").string());
    }
    {
        ScopedEnv wine("WINEPREFIX", nullptr);
        EXPECT_EQ(WindowsDirectory(), (home / ".wine" / "drive_c" / "windows").string());
        fs::remove_all(home / ".wine");
        EXPECT_EQ(WindowsDirectory(), "");
    }
    {
        // A named prefix without the folder does not fall back to ~/.wine.
        fs::create_directories(home / ".wine" / "drive_c" / "windows");
        // This folder is not created, while ~/.wine is complete again, so a fallback would be
        // noticed.
        ScopedEnv wine("WINEPREFIX", (temp.Path() / "empty").c_str());
        EXPECT_EQ(WindowsDirectory(), "");
    }
}

TEST(ReadRegistryMonitorSwitch, FollowsTheSettingWithDefaultOn) {
    MemoryKeyStore store;
    SettingsStore profile(store, profile::kRootPath);
    // Starts from the opposite of the default, so the true below can only come from the call.
    RegistryMonitorEnabled = false;
    ReadRegistryMonitorSwitch(profile);
    EXPECT_TRUE(RegistryMonitorEnabled);
    profile.WriteProfileInt(profile::kSettings, profile::kEnabledRegmon, 0);
    ReadRegistryMonitorSwitch(profile);
    EXPECT_FALSE(RegistryMonitorEnabled);
    // Left at its default for the tests that run later in the same process.
    RegistryMonitorEnabled = true;
}

}  // namespace
}  // namespace vellox::testing
