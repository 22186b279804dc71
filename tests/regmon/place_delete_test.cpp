// Delete from the page on a place: the entry goes as the place holds it
// now, even when its file was touched (mode, owner) since it was read.
#include <sys/stat.h>

#include <filesystem>

#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class PlaceDelete : public GuardHome {};

TEST_F(PlaceDelete, AnEntryTouchedSinceTheReadingIsStillDeleted) {
    const std::filesystem::path entry = config_ / "autostart" / "tool.desktop";
    WriteFile(entry, "[Desktop Entry]\nExec=/bin/tool\n");
    auto& monitor = StartGuard();
    ASSERT_EQ(::chmod(entry.c_str(), 0600), 0);  // a new change time, the same content
    prompter_.Script({kAnswerYes});
    EXPECT_TRUE(monitor.DeleteEntry("User autostart", "tool.desktop", true));
    EXPECT_THAT(prompter_.Questions(), SizeIs(1));  // "Delete this value?"
    EXPECT_THAT(prompter_.Messages(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace vellox::testing
