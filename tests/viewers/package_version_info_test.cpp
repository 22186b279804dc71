// Version information from a fixture dpkg database.
#include <gtest/gtest.h>

#include "platform/PackageVersionInfo.h"

namespace vellox {
namespace {

// Built from a compile-time source directory macro, so the tests read the fixture from the source
// tree.
const std::string kDpkg = std::string(VELLOX_SOURCE_DIR) + "/tests/fixtures/viewers/dpkg";

TEST(PackageVersionInfo, OwnerGivesTheFourStrings) {
    PackageVersionInfo info(kDpkg);
    VersionStrings strings;
    // Listed as /bin/fakeone; the running program is seen through merged /usr.
    ASSERT_TRUE(info.ReadVersionInfo("/usr/bin/fakeone", &strings));
    EXPECT_EQ(strings.fileDescription, "fake tool for the process list");
    EXPECT_EQ(strings.productVersion, "1.2-3");
    EXPECT_EQ(strings.companyName, "Fake Maintainer <fake@example.org>");
    EXPECT_EQ(strings.productName, "fakeone");
}

// Results are matched by position: found[i] answers paths[i], and a path without version
// information keeps its place as an empty optional.
TEST(PackageVersionInfo, LooksUpManyFilesInOnePass) {
    PackageVersionInfo info(kDpkg);
    struct Case {
        const char* path;
        const char* version;  // null: no version information
    };
    const Case cases[] = {
        {"/bin/fakeone", "1.2-3"},
        {"/usr/lib/x86_64-linux-gnu/libfake.so.1", "1.0"},  // the list's architecture
        {"/usr/bin/oldtool", nullptr},                      // package removed, lists left
        {"/usr/bin/orphan", nullptr},                       // list without a status entry
        {"/usr/bin/unowned", nullptr},
        {"/usr/share/doc", nullptr},
        {"", nullptr},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    std::vector<std::optional<VersionStrings>> found = info.Lookup(paths);
    // The loop indexes found with positions from paths, so a size mismatch must end the test here.
    ASSERT_EQ(found.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // A null version must not reach the string comparison below, so this case is settled
        // first.
        if (cases[i].version == nullptr) {
            EXPECT_FALSE(found[i].has_value());
        } else {
            // Stops before an empty optional would be dereferenced.
            ASSERT_TRUE(found[i].has_value());
            EXPECT_EQ(found[i]->productVersion, cases[i].version);
        }
    }
}

TEST(PackageVersionInfo, UnreadableDatabaseGivesNothing) {
    // No such folder is in the fixture; the failure shows up as a false return from the read.
    PackageVersionInfo info(kDpkg + "/missing");
    VersionStrings strings;
    EXPECT_FALSE(info.ReadVersionInfo("/usr/bin/fakeone", &strings));
}

TEST(PackageVersionInfo, StatusStanzasKeepOnlyTheSynopsis) {
    // The CRLF blank line ends a; the colonless line is skipped before b, and the doubled blank
    // line adds no empty stanza. The last block has a version but no package name, so it is
    // dropped, leaving two.
    std::vector<DpkgStanza> stanzas = ParseDpkgStatus(
        "Package: a\r\nStatus: install ok installed\r\nDescription: first line  \r\n more\r\n\r\n"
        "no colon here\nPackage: b\nVersion: 2\n\n\n"
        " stray continuation\nVersion: 3\n");
    ASSERT_EQ(stanzas.size(), 2u);
    EXPECT_EQ(stanzas[0].package, "a");
    // Trailing spaces and the carriage return are trimmed, and the continuation "more" is not
    // appended.
    EXPECT_EQ(stanzas[0].strings.fileDescription, "first line");
    EXPECT_EQ(stanzas[0].status, "install ok installed");
    EXPECT_EQ(stanzas[1].package, "b");
    // Still 2, because "Version: 3" comes after the blank lines that closed b.
    EXPECT_EQ(stanzas[1].strings.productVersion, "2");
}

}  // namespace
}  // namespace vellox
