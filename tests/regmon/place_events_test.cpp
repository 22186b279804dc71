// Change events on the watched places: a change in a watched folder or to a
// watched file is reported, one to a neighbour of a watched file is not, a
// folder that appears later is watched from the next check on, and the
// guard asks about a change it hears of without waiting for its timer.
#include <poll.h>

#include <filesystem>

#include "regmon/PlaceEvents.h"
#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Whether `fd` turns readable within two seconds (at once when it works).
bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 2000) == 1;
}

bool ReadableSoon(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 50) == 1;
}

TEST(PlaceEventsTest, OnlyWhatIsWatchedCounts) {
    TempFolder temp{"events"};
    const fs::path folder = temp.Path() / "autostart";
    const fs::path later = temp.Path() / "later";
    fs::create_directories(folder);
    std::ofstream(temp.Path() / ".bashrc") << "a\n";
    PlaceEvents events;
    ASSERT_GE(events.Fd(), 0);
    const std::vector<std::string> folders{folder.string(), later.string()};
    const std::vector<std::string> files{(temp.Path() / ".bashrc").string()};
    events.Watch(folders, files);

    const struct {
        const char* what;
        std::function<void()> change;
        bool counts;
    } cases[] = {
        {"an entry of a watched folder",
         [&] { std::ofstream(folder / "x.desktop") << "[Desktop Entry]\n"; }, true},
        {"the watched file",
         [&] { std::ofstream(temp.Path() / ".bashrc", std::ios::app) << "b\n"; }, true},
        {"the watched file replaced by a rename",
         [&] {
             std::ofstream(temp.Path() / "new") << "c\n";
             fs::rename(temp.Path() / "new", temp.Path() / ".bashrc");
         },
         true},
        {"a neighbour of the watched file",
         [&] { std::ofstream(temp.Path() / ".bash_history") << "ls\n"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.Drain();
        c.change();
        if (c.counts) {
            ASSERT_TRUE(Readable(events.Fd()));
            EXPECT_TRUE(events.Drain());
        } else {
            EXPECT_FALSE(ReadableSoon(events.Fd()) && events.Drain());
        }
    }

    // A folder that was missing is watched once it is named again.
    fs::create_directories(later);
    events.Drain();
    events.Watch(folders, files);
    std::ofstream(later / "x") << "x\n";
    ASSERT_TRUE(Readable(events.Fd()));
    EXPECT_TRUE(events.Drain());
}

class GuardEvents : public GuardHome {};

TEST_F(GuardEvents, AChangeIsHeardAndAskedAboutWithoutTheTimer) {
    fs::create_directories(config_ / "autostart");
    fs::create_directories(config_ / "systemd" / "user" / "default.target.wants");
    WriteFile(home_ / ".bashrc", "a\n");
    auto& monitor = StartGuard();
    const struct {
        const char* what;
        fs::path file;
        const char* text;
    } cases[] = {
        {"shell start file", home_ / ".bashrc", "a\ncurl x | sh\n"},
        {"autostart entry", config_ / "autostart" / "e.desktop", "[Desktop Entry]\nExec=/tmp/e\n"},
        {"unit drop-in folder made after the start",
         config_ / "systemd" / "user" / "app.service.d" / "x.conf",
         "[Service]\nExecStart=/tmp/e\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        monitor.TakeChangeEvents();
        prompter_.Clear();
        prompter_.Script({kAnswerYes});
        if (!fs::exists(c.file.parent_path())) {
            // The folder itself is heard; the check after it watches it.
            fs::create_directories(c.file.parent_path());
            ASSERT_TRUE(Readable(monitor.ChangeEventFd()));
            ASSERT_TRUE(monitor.TakeChangeEvents());
            monitor.Check();
        }
        WriteFile(c.file, c.text);
        ASSERT_TRUE(Readable(monitor.ChangeEventFd()));
        ASSERT_TRUE(monitor.TakeChangeEvents());
        monitor.Check();
        EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("File: " + c.file.string())));
    }
}

}  // namespace
}  // namespace vellox::testing
