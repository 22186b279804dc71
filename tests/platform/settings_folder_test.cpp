// The start-up check of the settings folder: which folders can take the
// profile, and that the check leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/SettingsFolder.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

// The check as a user without the power to override permissions: for root,
// in a child that has become "nobody". 0 when writable, 1 when not, 2 when
// the reason is not `reason`.
int CheckUnprivileged(const std::string& folder, const std::string& reason) {
    auto body = [&] {
        const std::string problem = SettingsFolderProblem(folder);
        if (problem.empty()) return 0;
        return problem == reason ? 1 : 2;
    };
    if (::geteuid() != 0) return body();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SettingsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vellox-settings-XXXXXX";
        base_ = ::mkdtemp(pattern);
        fs::permissions(base_, fs::perms(0777));
    }
    void TearDown() override {
        fs::permissions(base_ / "locked", fs::perms(0755), ec_);
        fs::remove_all(base_, ec_);
    }
    fs::path base_;
    std::error_code ec_;
};

TEST_F(SettingsFolderTest, WhichFoldersCanTakeTheProfile) {
    fs::create_directories(base_ / "open" / "Vellox");
    fs::create_directories(base_ / "locked" / "Vellox");
    std::ofstream(base_ / "plain-file") << "x";
    fs::permissions(base_ / "open", fs::perms(0777));
    fs::permissions(base_ / "open" / "Vellox", fs::perms(0777));
    fs::permissions(base_ / "locked" / "Vellox", fs::perms(0555));
    fs::permissions(base_ / "locked", fs::perms(0555));

    struct Case {
        fs::path folder;
        int expected;
        std::string reason;
    };
    const Case cases[] = {
        {base_ / "open" / "Vellox", 0, ""},
        {base_ / "open" / "missing" / "Vellox", 0, ""},  // the first write creates it
        {base_ / "locked" / "Vellox", 1, "Permission denied"},
        {base_ / "locked" / "missing" / "Vellox", 1, "Permission denied"},
        {base_ / "plain-file" / "Vellox", 1, "Not a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckUnprivileged(c.folder.string(), c.reason), c.expected) << c.folder;
    }
    // Nothing left behind, nothing created.
    EXPECT_TRUE(fs::is_empty(base_ / "open" / "Vellox"));
    EXPECT_FALSE(fs::exists(base_ / "open" / "missing"));
    EXPECT_TRUE(fs::is_empty(base_ / "locked" / "Vellox"));
}

TEST(SettingsFolderWarningTest, NamesTheFolderAndTheReason) {
    FileKeyStoreRoots roots;
    roots.config = "/home/ann/.config";
    EXPECT_EQ(ProfileFolder(roots), "/home/ann/.config/Brisovan Corp./Vellox");
    EXPECT_EQ(SettingsFolderWarning(ProfileFolder(roots), "Read-only file system"),
              "The settings folder /home/ann/.config/Brisovan Corp./Vellox can't be written "
              "(Read-only file system); settings changes will not be kept.");
    roots.profile = "/var/lib/vellox/eth0";  // a service's own
    EXPECT_EQ(ProfileFolder(roots), "/var/lib/vellox/eth0");
}

}  // namespace
}  // namespace vellox
