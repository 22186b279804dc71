// Opening below an open folder: links and ways out are refused at every
// step, with openat2 and with the walk one name at a time alike; and which
// user a root program acts for in a tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/BeneathPath.h"
#include "platform/OwnerRights.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

class BeneathPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vellox-beneath-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "place" / "sub");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "place" / "sub" / "file") << "x";
        std::ofstream(root_ / "outside" / "secret") << "s";
        fs::create_symlink(root_ / "outside" / "secret", root_ / "place" / "link");
        fs::create_directory_symlink(root_ / "outside", root_ / "place" / "dirlink");
        place_ = ::open((root_ / "place").c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(place_, 0);
    }
    void TearDown() override {
        if (place_ >= 0) ::close(place_);
        fs::remove_all(root_);
    }

    fs::path root_;
    int place_ = -1;
};

TEST_F(BeneathPathTest, LinksAndWaysOutAreRefusedByBothWalks) {
    const struct {
        const char* relative;
        int error;  // 0: opens
    } cases[] = {
        {"sub/file", 0},
        {"sub", 0},
        {"link", ELOOP},            // the last name a link
        {"dirlink/secret", ELOOP},  // a folder on the way a link
        {"../outside/secret", EXDEV},
        {"sub/../sub/file", EXDEV},
        {"/etc/passwd", EXDEV},
        {"", EXDEV},
        {"sub/missing", ENOENT},
    };
    using Open = int (*)(int, std::string_view, int, unsigned);
    for (const Open open : {Open{&OpenBeneath}, Open{&OpenBeneathByNames}}) {
        for (const auto& c : cases) {
            for (const int flags : {O_RDONLY, O_PATH}) {
                SCOPED_TRACE(std::string(c.relative) + (flags == O_PATH ? " (path)" : ""));
                errno = 0;
                const int fd = open(place_, c.relative, flags, 0);
                if (c.error == 0) {
                    EXPECT_GE(fd, 0) << std::strerror(errno);
                } else {
                    EXPECT_EQ(fd, -1);
                    EXPECT_EQ(errno, c.error) << std::strerror(errno);
                }
                if (fd >= 0) ::close(fd);
            }
        }
    }
}

TEST(FileIdentityTest, TextRoundTripsAndRewriteModesLoseTheDangerousBits) {
    const FileIdentity identity{2049, 123456789, 42, 1700000000, 999999999};
    FileIdentity back;
    ASSERT_TRUE(ParseIdentity(IdentityText(identity), &back));
    EXPECT_EQ(back, identity);
    for (const char* bad : {"", "1:2:3:4", "1:2:3:4.5x", "a:2:3:4.5"})
        EXPECT_FALSE(ParseIdentity(bad, &back)) << bad;
    const struct {
        unsigned mode;
        unsigned safe;
    } modes[] = {{04755, 0755}, {02775, 0755}, {01777, 0755}, {0666, 0644}, {0600, 0600}};
    for (const auto& m : modes) EXPECT_EQ(SafeRewriteMode(m.mode), m.safe) << std::oct << m.mode;
}

// As root only: owners are set by hand, no account is needed for them.
TEST_F(BeneathPathTest, TheUserInControlIsTheFirstOtherOwnerOnTheWayLinksFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    constexpr uid_t kOther = 4242;
    uid_t uid = 1;
    ASSERT_TRUE(ControllingUser((root_ / "place" / "sub" / "file").string(), &uid));
    EXPECT_EQ(uid, 0u);
    // A link of hers leads into root's folder: she still decides where it goes.
    ASSERT_EQ(::lchown((root_ / "place" / "link").c_str(), kOther, kOther), 0);
    ASSERT_TRUE(ControllingUser((root_ / "place" / "link").string(), &uid));
    EXPECT_EQ(uid, kOther);
    // Her folder: everything below is hers to swap.
    ASSERT_EQ(::chown((root_ / "place" / "sub").c_str(), kOther, kOther), 0);
    ASSERT_TRUE(ControllingUser((root_ / "place" / "sub" / "missing" / "x").string(), &uid));
    EXPECT_EQ(uid, kOther);
    // A folder anybody may write to, without a sticky bit: nobody in control.
    fs::permissions(root_ / "outside", fs::perms::all);
    EXPECT_FALSE(ControllingUser((root_ / "outside" / "secret").string(), &uid));
    fs::permissions(root_ / "outside", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_TRUE(ControllingUser((root_ / "outside" / "secret").string(), &uid));
    EXPECT_EQ(uid, 0u);
    EXPECT_FALSE(ControllingUser((root_ / "outside" / "not-yet").string(), &uid));

    // With her rights, what is made in her folder is hers.
    fs::permissions(root_ / "outside", fs::perms(0755));
    {
        const OwnerRights rights((root_ / "place" / "sub").string());
        ASSERT_TRUE(rights.Safe());
        std::ofstream(root_ / "place" / "sub" / "made") << "m";
        EXPECT_EQ(::open((root_ / "outside" / "secret").c_str(), O_WRONLY), -1)
            << "root's file is closed to her";
        EXPECT_EQ(errno, EACCES);
    }
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "place" / "sub" / "made").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    std::ofstream(root_ / "place" / "after") << "a";
    ASSERT_EQ(::stat((root_ / "place" / "after").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "root's rights come back";
}

}  // namespace
}  // namespace vellox
