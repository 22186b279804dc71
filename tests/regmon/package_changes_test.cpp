// The package manager at work in the watched places: its temporary files
// are no entries, what a package installed with the content it shipped is
// accepted and logged under the package's name, a hand edit of the same
// file is asked about, and nothing is looked at while dpkg holds its lock.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "regmon/PackageChanges.h"
#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// MD5 of "abc\n" and of "abd\n", as md5sum gives them.
constexpr char kMd5Abc[] = "0bee89b07a248e27c83fc3d5951213c1";
constexpr char kMd5Abd[] = "8f0abafc5f8e6686a882c78cac4bcb9f";

TEST(PackageTemporaryNameTest, OnlyTheNamesDpkgAndUcfWorkUnder) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {"logrotate.dpkg-new", true},         {"logrotate.dpkg-tmp", true},
        {"logrotate.dpkg-old", true},         {"logrotate.dpkg-dist", true},
        {"sshd_config.ucf-dist", true},       {"sshd_config.ucf-old", true},
        {"/etc/cron.daily/x.dpkg-new", true}, {"logrotate", false},
        {"logrotate.dpkg-newer", false},      {"dpkg-new", false},
        {"/etc/x.dpkg-new/evil", false},      {"ucf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPackageTemporaryName(c.name), c.temporary) << c.name;
}

class PackageChanges : public GuardHome {
  protected:
    void SetUp() override {
        GuardHome::SetUp();
        fs::create_directories(dpkg_ / "info");
        SetPackageDatabaseRoot(dpkg_.string());
    }
    void TearDown() override {
        SetPackageDatabaseRoot("");
        GuardHome::TearDown();
    }

    // A status file whose package `package` has the conffile `path`.
    void RecordConffile(const std::string& package, const fs::path& path, const char* md5) {
        WriteFile(dpkg_ / "status",
                  "Package: base-files\nStatus: install ok installed\n\n"
                  "Package: " +
                      package + "\nStatus: install ok installed\nConffiles:\n " + path.string() +
                      " " + md5 + "\nDescription: x\n more text\n");
    }

    std::vector<GuardAnswer> answers_;
    fs::path dpkg_ = temp_.Path() / "dpkg";
    fs::path script_ = etc_ / "cron.daily" / "logrotate";
};

TEST_F(PackageChanges, AnInstallIsAcceptedAndLoggedAndAHandEditAfterItIsAskedOnce) {
    fs::create_directories(script_.parent_path());
    auto& monitor = StartGuard();
    monitor.SetAnswerSink([this](const GuardAnswer& a) { answers_.push_back(a); });
    RecordConffile("logrotate", script_, kMd5Abc);

    // dpkg unpacks beside the file, then renames it into place.
    WriteFile(script_.string() + ".dpkg-new", "abc\n");
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    fs::rename(script_.string() + ".dpkg-new", script_);
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    ASSERT_THAT(answers_, SizeIs(1));
    EXPECT_TRUE(answers_[0].accepted);
    EXPECT_EQ(answers_[0].outcome, "Yes (package logrotate)");
    EXPECT_THAT(answers_[0].question,
                HasSubstr("File: " + script_.string() + "\nPackage: logrotate (install)"));
    EXPECT_EQ(answers_[0].note, "Autostart place \"Boot scripts\": " + script_.string() +
                                    " added by package logrotate (install); accepted without a "
                                    "question.");

    // Edited by hand: no longer what the package shipped.
    WriteFile(script_, "abc\necho evil\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr(
                    "What changed: 1 line added\n+ echo evil\nYes keeps it as it is now: the "
                    "change is accepted and not asked about again.\nNo removes the 1 new line.")));
    EXPECT_EQ(ReadFile(script_), "abc\n");
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

TEST_F(PackageChanges, OnlyTheRecordedChecksumOfTheOwningPackageCounts) {
    const fs::path shipped = etc_ / "profile.d" / "pkg.sh";
    fs::create_directories(shipped.parent_path());
    auto& monitor = StartGuard();
    monitor.SetAnswerSink([this](const GuardAnswer& a) { answers_.push_back(a); });
    // md5sums paths have no leading slash; the architecture is no part of the name.
    WriteFile(dpkg_ / "info" / "pkg:amd64.md5sums",
              std::string(kMd5Abc) + "  " + shipped.string().substr(1) + "\n");
    WriteFile(shipped, "abc\n");
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    ASSERT_THAT(answers_, SizeIs(1));
    EXPECT_EQ(answers_[0].outcome, "Yes (package pkg)");

    // The same content in a file no package owns, and an owned file whose
    // content differs from the record, are both asked about.
    RecordConffile("logrotate", script_, kMd5Abd);
    WriteFile(etc_ / "profile.d" / "other.sh", "abc\n");
    WriteFile(script_, "abc\n");
    prompter_.SetFallback(kAnswerYes);
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(),
                ::testing::UnorderedElementsAre(
                    HasSubstr("File: " + script_.string()),
                    HasSubstr("File: " + (etc_ / "profile.d" / "other.sh").string())));
}

// dpkg itself, with a database of the test's own, installs and then
// upgrades a package whose script lies in the watched folder: neither is
// asked about, and each is logged as the package's with what it did.
TEST_F(PackageChanges, ARealDpkgInstallAndUpgradeAreLoggedAsThePackages) {
    if (std::system("command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null") != 0)
        GTEST_SKIP() << "dpkg is not installed";
    const fs::path script = etc_ / "cron.daily" / "vellox-fixture";
    fs::create_directories(script.parent_path());
    fs::create_directories(dpkg_ / "updates");
    WriteFile(dpkg_ / "status", "");
    auto& monitor = StartGuard();
    monitor.SetAnswerSink([this](const GuardAnswer& a) { answers_.push_back(a); });
    // The package's file lies at the test's own absolute path: dpkg installs
    // it there (instdir /) and records it in the test's database.
    const auto install = [&](const std::string& version, const std::string& body) {
        const fs::path tree = temp_.Path() / ("deb-" + version);
        WriteFile(tree / "DEBIAN" / "control",
                  "Package: vellox-fixture\nVersion: " + version +
                      "\nArchitecture: all\nMaintainer: Tests <tests@vellox.invalid>\n"
                      "Description: a daily script\n");
        const fs::path shipped = tree / script.relative_path();
        WriteFile(shipped, "#!/bin/sh\n" + body + "\n");
        fs::permissions(shipped, fs::perms::owner_all);
        const std::string deb = (temp_.Path() / ("fixture-" + version + ".deb")).string();
        const std::string command =
            "dpkg-deb --root-owner-group -b '" + tree.string() + "' '" + deb +
            "' >/dev/null && dpkg --admindir='" + dpkg_.string() +
            "' --instdir=/ --force-not-root --force-script-chrootless -i '" + deb +
            "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_TRUE(install("1.0", "echo one"));
    monitor.Check();
    ASSERT_TRUE(install("1.1", "echo two"));
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    const std::string place = "Autostart place \"Boot scripts\": " + script.string();
    ASSERT_THAT(answers_, SizeIs(2));
    EXPECT_EQ(answers_[0].note,
              place + " added by package vellox-fixture (install); accepted without a question.");
    EXPECT_EQ(answers_[1].note, place +
                                    " changed by package vellox-fixture (upgrade); accepted "
                                    "without a question.");
    EXPECT_EQ(answers_[1].outcome, "Yes (package vellox-fixture)");
}

// Holds dpkg's lock in a child (a lock of this process would not show)
// until `release` is written to.
pid_t HoldLock(const fs::path& lock, int* release) {
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0640);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        const char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        char wait = 0;
        (void)!::read(go[0], &wait, 1);
        ::_exit(0);
    }
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1 || byte != 'y') return -1;
    *release = go[1];
    return child;
}

TEST_F(PackageChanges, WhileDpkgHoldsItsLockNothingIsAskedAndAfterwardsItIs) {
    for (const char* lockName : {"lock-frontend", "lock"}) {
        SCOPED_TRACE(lockName);
        fs::create_directories(script_.parent_path());
        fs::remove(script_);
        auto& monitor = StartGuard();
        int release = -1;
        const pid_t holder = HoldLock(dpkg_ / lockName, &release);
        ASSERT_GT(holder, 0);
        EXPECT_TRUE(PackageManagerBusy());
        WriteFile(script_, "half written\n");
        prompter_.Clear();
        prompter_.SetFallback(kAnswerYes);
        monitor.Check();
        EXPECT_THAT(prompter_.Boxes(), IsEmpty());
        (void)!::write(release, "x", 1);
        ::waitpid(holder, nullptr, 0);
        EXPECT_FALSE(PackageManagerBusy());
        monitor.Check();
        EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("+ half written")));
    }
}

// Maintainer scripts enable units by links and take files away; during a
// package run that is the package's, at any other time it is asked about.
TEST_F(PackageChanges, LinksAndRemovalsOfAPackageRunAreItsOwnAndOtherwiseAsked) {
    const fs::path shipped = system_ / "usr" / "lib" / "systemd" / "system" / "foo.service";
    const fs::path units = etc_ / "systemd" / "system";
    WriteFile(shipped, "abc\n");
    WriteFile(dpkg_ / "info" / "foo.md5sums",
              std::string(kMd5Abc) + "  " + shipped.string().substr(1) + "\n");
    fs::create_directories(units / "multi-user.target.wants");
    fs::create_symlink("/dev/null", units / "bar.service");
    auto& monitor = StartGuard();
    monitor.SetAnswerSink([this](const GuardAnswer& a) { answers_.push_back(a); });

    int release = -1;
    const pid_t holder = HoldLock(dpkg_ / "lock", &release);
    ASSERT_GT(holder, 0);
    fs::create_symlink(shipped, units / "multi-user.target.wants" / "foo.service");
    fs::remove(units / "bar.service");
    monitor.Check();
    (void)!::write(release, "x", 1);
    ::waitpid(holder, nullptr, 0);
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    std::vector<std::string> outcomes;
    for (const GuardAnswer& a : answers_) outcomes.push_back(a.outcome);
    EXPECT_THAT(outcomes, ::testing::UnorderedElementsAre("Yes (package foo)",
                                                          "Yes (removed by the package manager)"));

    // The same without a package run: asked, and undone.
    fs::create_symlink(shipped, units / "multi-user.target.wants" / "foo2.service");
    fs::remove(units / "multi-user.target.wants" / "foo.service");
    prompter_.SetFallback(kAnswerNo);
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), SizeIs(2));
    EXPECT_FALSE(fs::is_symlink(units / "multi-user.target.wants" / "foo2.service"));
    EXPECT_TRUE(fs::is_symlink(units / "multi-user.target.wants" / "foo.service"));
}

}  // namespace
}  // namespace vellox::testing
