// What only the file-system key store does: where keys live on disk, file
// keys as name=value lines, folder keys with links as values, safe writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "platform/keystore_temp_home.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::TempHome;

// Runs `body` without the power to override file permissions: directly for
// an ordinary user, for root in a child process that has become "nobody".
// Returns the body's result code (codes below 256 only).
long AsUnprivileged(const std::function<long()>& body) {
    // An ordinary user is bound by permission bits already, so the body runs in this process and
    // its whole result comes back; through a child only the low eight bits survive.
    if (::geteuid() != 0) return body();
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group any more. Code 255 means the change failed, so the body never runs with root's
        // rights by mistake. _exit leaves without running the destructors of the objects copied by
        // the fork.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(static_cast<int>(body() & 0xff));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code; -1 cannot be mistaken for one, as those run from
    // 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test a home of its own with a store on it. The helpers turn the store's calls by
// index into plain lists, so that a test can compare a whole key or folder in one expectation.
// Keys opened here are the test's to close.
class FileKeyStoreTest : public ::testing::Test {
  protected:
    // Opens `path` below HKEY_CURRENT_USER, expecting success.
    KeyHandle Open(const std::string& path, KeyAccess access = KeyAccess::Full) {
        KeyHandle key = 0;
        // Not fatal: a failed open is reported with its path and the test goes on, so later
        // failures may only follow from this one.
        EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, path, access, &key), kErrorSuccess) << path;
        return key;
    }
    std::vector<std::string> Values(KeyHandle key) {
        std::vector<std::string> pairs;
        std::string name, data;
        // The store is asked by index until it answers anything but success. An error halfway
        // therefore looks like the end, and shows up as a list that is too short.
        for (std::uint32_t i = 0; store.EnumValue(key, i, &name, &data) == kErrorSuccess; ++i) {
            pairs.push_back(name + "=" + data);
        }
        return pairs;
    }
    std::vector<std::string> Subkeys(KeyHandle key) {
        std::vector<std::string> names;
        std::string name;
        for (std::uint32_t i = 0; store.EnumSubkey(key, i, &name) == kErrorSuccess; ++i) {
            names.push_back(name);
        }
        return names;
    }
    // Names in a folder on disk, to find leftovers of writes.
    static std::vector<std::string> FolderNames(const std::string& folder) {
        std::vector<std::string> names;
        // The iterator leaves out just "." and "..", so a temporary file with a leading dot would
        // be seen too. Its order is unspecified, hence the sort before names are compared.
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempHome home;
    // Must stay below `home`: members are initialised in the order they are declared, and this one
    // reads the folders from it.
    FileKeyStore store{home.Home(), home.Config()};
};

TEST_F(FileKeyStoreTest, ProfileLivesInOneFilePerSectionBelowTheConfigFolder) {
    const std::string config = home.Root() + "/xdg";  // the config folder need not be in home
    // A second store, since the fixture's one has its config folder elsewhere. Both share the same
    // home folder.
    FileKeyStore xdgStore(home.Home(), config);
    SettingsStore settings(xdgStore, profile::kRootPath);
    ASSERT_EQ(settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1),
              kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString(profile::kSettings, profile::kAdapterName, "eth0"),
              kErrorSuccess);
    ASSERT_EQ(settings.WriteProfileString(profile::kRegistryMonitor, "1", "x"), kErrorSuccess);

    const std::string folder = config + "/Brisovan Corp./Vellox";
    EXPECT_TRUE(fs::is_directory(config + "/Brisovan Corp."));
    // The list is exact, so a temporary or lock file left beside the two sections would fail here.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Registry monitor", "Settings"}));
    // Numbers are kept as text, and a new entry goes below the ones already there: RunMinimized
    // was written first.
    EXPECT_EQ(TempHome::Read(folder + "/Settings"), "RunMinimized=1\nAdapterName=eth0\n");
    // "Software" in a key path stands for the config folder; it must not turn up as a folder of
    // that name in the home.
    EXPECT_FALSE(fs::exists(home.Home() + "/Software"));

    // A hand-edited file is read as it stands.
    TempHome::Write(folder + "/Advanced", "; set by hand\n  AnswerMode = 2  \n");
    // The blanks around name and value do not count and the ";" line is passed over, so "
    // AnswerMode = 2  " gives 2. The default 0 would tell of a line not understood.
    EXPECT_EQ(settings.GetProfileInt(profile::kAdvanced, profile::kAnswerMode, 0), 2);
    // Deleting a section takes away its file as a whole, the hand-written comment line included.
    EXPECT_EQ(settings.DeleteSection(profile::kAdvanced), kErrorSuccess);
    EXPECT_FALSE(fs::exists(folder + "/Advanced"));
}

// New settings files and folders are the user's alone, whatever the umask.
TEST_F(FileKeyStoreTest, NewSettingsAreTheUsersAlone) {
    // With no bits masked, the modes on disk are the ones the store asked for. Under a mask of 077
    // even a file made with 0666 would come out as 0600, and the test would prove nothing.
    const mode_t savedMask = umask(0);
    SettingsStore settings(store, profile::kRootPath);
    ASSERT_EQ(settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1),
              kErrorSuccess);
    // The mask belongs to the whole process, so it is put back as soon as the writing is done.
    umask(savedMask);
    const std::string folder = home.Config() + "/Brisovan Corp./Vellox";
    // Folders need the execute bit to be entered, hence 0700 beside the file's 0600. The upper
    // folder is checked as well, because one call makes both.
    for (const auto& [path, mode] : {std::pair{folder + "/Settings", 0600u},
                                     std::pair{folder, 0700u},
                                     std::pair{home.Config() + "/Brisovan Corp.", 0700u}}) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
        // The mask drops the file type from st_mode and keeps the set-id and sticky bits, so a
        // stray one of those would fail too.
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
    }
}

TEST_F(FileKeyStoreTest, FileKeyEditsKeepEveryOtherLine) {
    const std::string path = home.Config() + "/autostart/tool.desktop";
    // One line of each awkward kind: comments, group headers, blanks at the ends, no equals sign,
    // no name, a name used twice, and a last line without a line end.
    TempHome::Write(path,
                    "# comment=not a value\n"
                    "[Desktop Entry]\n"
                    "  Name = Tool  \n"
                    "Exec=old\n"
                    "\n"
                    "no equals sign\n"
                    "=no name\n"
                    "[Desktop Action second]\n"
                    "Exec=second\n"
                    ";Hidden=true");
    KeyHandle key = Open("Software\\autostart\\tool.desktop");
    // Exec stands in the file twice but is listed once, with the text of its first line.
    EXPECT_EQ(Values(key), (std::vector<std::string>{"Name=Tool", "Exec=old"}));
    // Starts at a wrong number, so that the 0 expected below must come from the call.
    std::uint32_t count = 9;
    EXPECT_EQ(store.QuerySubkeyCount(key, &count), kErrorSuccess);
    EXPECT_EQ(count, 0u);

    // Changes the first Exec line in place and leaves the one in the second group alone. The value
    // may hold an equals sign of its own; a name may not.
    EXPECT_EQ(store.SetStringValue(key, "Exec", "new --flag=1"), kErrorSuccess);
    // A name not in the file yet goes to the very end. The last line, ";Hidden=true", had no line
    // end, so it has to get one first or the two would run together.
    EXPECT_EQ(store.SetStringValue(key, "Terminal", "false"), kErrorSuccess);
    EXPECT_EQ(store.DeleteValue(key, "Name"), kErrorSuccess);
    EXPECT_EQ(TempHome::Read(path),
              "# comment=not a value\n"
              "[Desktop Entry]\n"
              "Exec=new --flag=1\n"
              "\n"
              "no equals sign\n"
              "=no name\n"
              "[Desktop Action second]\n"
              "Exec=second\n"
              ";Hidden=true\n"
              "Terminal=false\n");
    // Deleting a name removes all its lines, so it is really gone.
    EXPECT_EQ(store.DeleteValue(key, "Exec"), kErrorSuccess);
    std::string data;
    // Had the delete taken just the first Exec line, "Exec=second" further down could now answer
    // in its place.
    EXPECT_EQ(store.QueryValue(key, "Exec", &data), kErrorFileNotFound);
    EXPECT_EQ(store.DeleteValue(key, "Exec"), kErrorFileNotFound);
    // Names a line could not give back are refused.
    for (const char* bad : {"a=b", " lead", "trail ", "#x", ";x", "[x"}) {
        // Each would read back as something else: "a=b" set to 1 gives the line "a=b=1", which
        // splits into a and "b=1"; blanks at the ends are trimmed; "#", ";" and "[" start lines
        // that hold no value.
        EXPECT_EQ(store.SetStringValue(key, bad, "1"), kErrorInvalidParameter) << bad;
    }
    store.CloseKey(key);
}

TEST_F(FileKeyStoreTest, CrLfLinesKeepTheirEnds) {
    const std::string path = home.Config() + "/Brisovan Corp./Vellox/Mail";
    TempHome::Write(path, "To=a\r\nFrom=b\r\n");
    KeyHandle key = Open("Software\\Brisovan Corp.\\Vellox\\Mail");
    // The carriage return belongs to the line end, not to the value: "a", not "a" with a stray
    // byte behind it.
    EXPECT_EQ(Values(key), (std::vector<std::string>{"To=a", "From=b"}));
    EXPECT_EQ(store.SetStringValue(key, "To", "c"), kErrorSuccess);
    // An added line takes the line end the file already uses, so the file does not end up with a
    // mixture.
    EXPECT_EQ(store.SetStringValue(key, "MailServer", "d"), kErrorSuccess);
    EXPECT_EQ(TempHome::Read(path), "To=c\r\nFrom=b\r\nMailServer=d\r\n");
    store.CloseKey(key);
}

TEST_F(FileKeyStoreTest, BrokenSettingsFilesGiveTheDefaults) {
    SettingsStore settings(store, profile::kRootPath);
    const std::string folder = home.Config() + "/Brisovan Corp./Vellox";
    // The texts with zero bytes inside carry the s suffix, which keeps their full length; made
    // from a plain literal, the string would stop at the first zero. The last case has the name
    // twice, and the first line counts.
    const struct {
        std::string text;
        int runMinimized;  // read with default 7
    } cases[] = {
        {"\0\x01\xff\xfe=\n\0RunMinimized"s, 7},
        {"RunMinimized\n", 7},
        {"RunMinimized=\n", 7},
        {"RunMinimized=abc\n", 7},
        {"RunMinimized=1", 1},  // no final line end
        {"junk\0=\0\nRunMinimized=0\n"s, 0},
        {std::string(100000, '='), 7},
        {"[Settings]\nRunMinimized = 1\nRunMinimized=0\n", 1},
    };
    for (const auto& c : cases) {
        TempHome::Write(folder + "/Settings", c.text);
        // 7 is in none of the files, so a fallback to the default cannot be confused with a stored
        // 0 or 1. A missing, empty or non-numeric value all lead to it.
        EXPECT_EQ(settings.GetProfileInt(profile::kSettings, profile::kRunMinimized, 7),
                  c.runMinimized);
        // No case has this name, so however broken the text is, the string read must come back as
        // its default.
        EXPECT_EQ(settings.GetProfileString(profile::kSettings, profile::kLocation, "d"), "d");
    }
    // A folder where a section's file belongs is no section with values.
    fs::remove(folder + "/Settings");
    fs::create_directories(folder + "/Settings/inner");
    // The key is now a folder, whose values would be links. It holds just another folder, so
    // nothing is found and the default is used.
    EXPECT_EQ(settings.GetProfileInt(profile::kSettings, profile::kRunMinimized, 7), 7);
}

TEST_F(FileKeyStoreTest, FolderKeyValuesAreItsLinks) {
    const std::string wants = home.Config() + "/systemd/user/default.target.wants";
    fs::create_directories(wants);
    TempHome::Write(home.Root() + "/target.service", "[Unit]\n");
    fs::create_symlink(home.Root() + "/target.service", wants + "/b.service");
    // A relative target that does not exist: the store has to list the link without looking at
    // where it leads.
    fs::create_symlink("../a.service", wants + "/a.service");
    TempHome::Write(wants + "/plain", "");
    fs::create_directory(wants + "/sub");

    KeyHandle key = Open("Software\\systemd\\user\\default.target.wants");
    // The value is the link's own text, neither resolved nor made absolute. The names come sorted,
    // although b.service was made first.
    EXPECT_EQ(Values(key),
              (std::vector<std::string>{"a.service=../a.service",
                                        "b.service=" + home.Root() + "/target.service"}));
    EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"plain", "sub"}));

    // Re-pointing and deleting act on the link, never on what it points at.
    EXPECT_EQ(store.SetStringValue(key, "b.service", "/elsewhere"), kErrorSuccess);
    // The new target does not exist either; a link may point at nothing.
    EXPECT_EQ(fs::read_symlink(wants + "/b.service"), "/elsewhere");
    EXPECT_EQ(TempHome::Read(home.Root() + "/target.service"), "[Unit]\n");
    EXPECT_EQ(store.SetStringValue(key, "c.service", "/new"), kErrorSuccess);
    EXPECT_EQ(store.DeleteValue(key, "a.service"), kErrorSuccess);
    // Asks about the link itself. fs::exists follows links, and would call this dangling one
    // missing even if it were still there.
    EXPECT_FALSE(fs::is_symlink(wants + "/a.service"));
    EXPECT_EQ(Values(key), (std::vector<std::string>{"b.service=/elsewhere", "c.service=/new"}));

    // A file or folder is a subkey, never a value.
    std::string data;
    EXPECT_EQ(store.QueryValue(key, "plain", &data), kErrorFileNotFound);
    EXPECT_EQ(store.DeleteValue(key, "sub"), kErrorFileNotFound);
    // The name is taken by a real file, which a link would have to replace; the write is refused
    // instead and the file stays.
    EXPECT_EQ(store.SetStringValue(key, "plain", "/x"), kErrorAccessDenied);
    EXPECT_EQ(TempHome::Read(wants + "/plain"), "");
    // A link cannot have an empty target, so an empty value has no form on disk here.
    EXPECT_EQ(store.SetStringValue(key, "d", ""), kErrorInvalidParameter);
    // ".." always names the parent folder and so can never be an entry of this one.
    EXPECT_EQ(store.SetStringValue(key, "..", "/x"), kErrorInvalidParameter);
    EXPECT_EQ(store.QueryValue(key, "../b.service", &data), kErrorFileNotFound);

    // Long link targets are more data, like long lines.
    EXPECT_EQ(store.SetStringValue(key, "long", "/" + std::string(600, 'x')), kErrorSuccess);
    // The limit lies on reading: the target of 601 characters was stored without complaint, and
    // the query is what reports it as too long.
    EXPECT_EQ(store.QueryValue(key, "long", &data), kErrorMoreData);

    // A folder that holds links is not empty.
    KeyHandle user = Open("Software\\systemd\\user");
    EXPECT_EQ(store.DeleteSubkey(key, "plain"), kErrorSuccess);
    // With the file and the folder gone, just the links b.service, c.service and long are left,
    // and they alone must stop the delete below.
    fs::remove(wants + "/sub");
    EXPECT_EQ(store.DeleteSubkey(user, "default.target.wants"), kErrorDirNotEmpty);
    store.CloseKey(user);
    store.CloseKey(key);
}

TEST_F(FileKeyStoreTest, LinksAreNeverFollowedAlongAPath) {
    const std::string outside = home.Root() + "/outside";
    fs::create_directories(outside + "/inner");
    TempHome::Write(outside + "/inner/file", "A=1\n");
    fs::create_directories(home.Config());
    fs::create_symlink(outside, home.Config() + "/linked");

    KeyHandle key = 0;
    // The link is the last name here and a folder on the way in the next call. Both count as not
    // found, although the folder and file behind it exist.
    EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, "Software\\linked", KeyAccess::Query, &key),
              kErrorFileNotFound);
    EXPECT_EQ(
        store.OpenKey(kHkeyCurrentUser, "Software\\linked\\inner\\file", KeyAccess::Full, &key),
        kErrorFileNotFound);
    // Creating cannot answer "not found", as the name is taken by the link; it is refused, and
    // nothing is made on the other side.
    EXPECT_EQ(store.CreateKey(kHkeyCurrentUser, "Software\\linked\\inner\\new", &key),
              kErrorAccessDenied);
    EXPECT_EQ(store.CreateKey(kHkeyCurrentUser, "Software\\linked", &key), kErrorAccessDenied);
    KeyHandle config = Open("Software");
    // Links are values of a folder key and not subkeys, so there is no subkey of this name to
    // delete, and the link itself is still there at the end.
    EXPECT_EQ(store.DeleteSubkey(config, "linked"), kErrorFileNotFound);
    EXPECT_EQ(store.DeleteSubkey(config, "linked\\inner\\file"), kErrorFileNotFound);
    store.CloseKey(config);
    EXPECT_EQ(FolderNames(outside + "/inner"), std::vector<std::string>{"file"});
    EXPECT_EQ(TempHome::Read(outside + "/inner/file"), "A=1\n");
    EXPECT_TRUE(fs::is_symlink(home.Config() + "/linked"));
}

TEST_F(FileKeyStoreTest, WritesReplaceTheFileWholeAndKeepItsMode) {
    const std::string path = home.Config() + "/app/keys";
    TempHome::Write(path, "A=1\n");
    // 0640 differs from the 0600 that new settings files get, so a mode not carried over to the
    // new file would show.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    KeyHandle key = Open("Software\\app\\keys");
    EXPECT_EQ(store.SetStringValue(key, "B", "2"), kErrorSuccess);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The old file is still there while the new one is written beside it, so the two cannot have
    // the same inode number.
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(TempHome::Read(path), "A=1\nB=2\n");
    // The name used while writing must be gone after the rename.
    EXPECT_EQ(FolderNames(home.Config() + "/app"), std::vector<std::string>{"keys"});
    store.CloseKey(key);
}

TEST_F(FileKeyStoreTest, RefusedWritesFailWithAccessDeniedAndChangeNothing) {
    // Makes the top folder 0755, so that the child running as another user can pass through it;
    // otherwise each call would fail up here and prove nothing about the settings.
    fs::permissions(home.Root(),
                    fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    SettingsStore settings(store, profile::kRootPath);
    ASSERT_EQ(settings.WriteProfileString(profile::kSettings, profile::kAdapterName, "eth0"),
              kErrorSuccess);
    const std::string folder = home.Config() + "/Brisovan Corp./Vellox";
    TempHome::Write(folder + "/Mail", "To=admin\n");
    // 0701 lets others pass through to a name they know, but not list the folder.
    fs::permissions(home.Config(), fs::perms::owner_all | fs::perms::others_exec);  // made 0700
    // Made the user's alone; opened to others here to tell reading from writing.
    fs::permissions(home.Config() + "/Brisovan Corp.", fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(folder + "/Settings", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::others_read);
    fs::permissions(folder + "/Mail", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Run by an ordinary user, the test owns these files and the bits for others do not apply to
    // it. The owner's own rights are taken away instead: no writing in the folder, no reading of
    // Mail.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(folder + "/Mail", fs::perms::none);
    }

    // Readable settings read; nothing can be written, created or deleted.
    EXPECT_EQ(AsUnprivileged([&] {
                  return settings.GetProfileString(profile::kSettings, profile::kAdapterName) ==
                                 "eth0"
                             ? 0L
                             : 1L;
              }),
              0);
    EXPECT_EQ(AsUnprivileged([&] {
                  return settings.WriteProfileString(profile::kSettings, profile::kAdapterName,
                                                     "x");
              }),
              kErrorAccessDenied);
    EXPECT_EQ(AsUnprivileged([&] {
                  // This section has no file yet, so the write would have to create one in a
                  // folder closed to writing.
                  return settings.WriteProfileInt(profile::kAdvanced, profile::kAnswerMode, 1);
              }),
              kErrorAccessDenied);
    // Removing a file needs write permission on its folder, whatever the mode of the file itself.
    EXPECT_EQ(AsUnprivileged([&] { return settings.DeleteSection(profile::kSettings); }),
              kErrorAccessDenied);
    // An unreadable section cannot be opened, and its reader takes the default.
    EXPECT_EQ(AsUnprivileged([&] {
                  KeyHandle key;
                  return store.OpenKey(kHkeyCurrentUser, "Software\\Brisovan Corp.\\Vellox\\Mail",
                                       KeyAccess::Query, &key);
              }),
              kErrorAccessDenied);
    // The settings layer does not pass the error on: a caller sees the same default as for an
    // entry that was never set.
    EXPECT_EQ(AsUnprivileged([&] {
                  return settings.GetProfileString(profile::kMail, profile::kMailTo, "d") == "d"
                             ? 0L
                             : 1L;
              }),
              0);

    // The owner needs his rights back before the folder can be checked and later removed.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(TempHome::Read(folder + "/Settings"), "AdapterName=eth0\n");
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Mail", "Settings"}));
}

TEST_F(FileKeyStoreTest, EveryRootIsItsOwnFolder) {
    FileKeyStoreRoots roots;
    roots.home = home.Root() + "/h";
    roots.config = home.Root() + "/c";
    roots.localMachine = home.Root() + "/lm";
    roots.users = home.Root() + "/u";
    roots.classesRoot = home.Root() + "/cr";
    roots.currentConfig = home.Root() + "/cc";
    roots.dynData = home.Root() + "/dd";
    FileKeyStore rooted(roots);
    // Three rows share one root: below the current user, "Software" leads to the config folder and
    // other names to the home. Here config is "/c" and not "/h/.config", so ".config\k" and
    // "Software\k" must end up in different files.
    const struct {
        KeyHandle root;
        std::string path;
        std::string file;
    } cases[] = {
        {kHkeyCurrentUser, "k", roots.home + "/k"},
        {kHkeyCurrentUser, ".config\\k", roots.home + "/.config/k"},
        {kHkeyCurrentUser, "Software\\k", roots.config + "/k"},
        {kHkeyLocalMachine, "etc\\k", roots.localMachine + "/etc/k"},
        {kHkeyUsers, "k", roots.users + "/k"},
        {kHkeyClassesRoot, "k", roots.classesRoot + "/k"},
        {kHkeyCurrentConfig, "k", roots.currentConfig + "/k"},
        {kHkeyDynData, "k", roots.dynData + "/k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        KeyHandle key = 0;
        // No step in this test makes the folders first, so CreateKey has to make those missing on
        // the way, such as "etc" below the local machine's root.
        ASSERT_EQ(rooted.CreateKey(c.root, c.path, &key), kErrorSuccess);
        EXPECT_EQ(rooted.SetStringValue(key, "v", "1"), kErrorSuccess);
        EXPECT_EQ(TempHome::Read(c.file), "v=1\n");
        rooted.CloseKey(key);
    }
    // A root's own folder is never deleted.
    EXPECT_EQ(rooted.DeleteSubkey(kHkeyCurrentUser, "Software"), kErrorAccessDenied);
    EXPECT_TRUE(fs::is_directory(roots.config));
    KeyHandle unknown = 0;
    // A handle that is none of the known roots is refused even with an empty path, rather than
    // falling back to some folder.
    EXPECT_EQ(rooted.OpenKey(0x80000004, "", KeyAccess::Query, &unknown), kErrorInvalidHandle);
}

TEST_F(FileKeyStoreTest, AProfileFolderOfItsOwnTakesOnlyTheProgramsKey) {
    FileKeyStoreRoots roots;
    roots.home = home.Root() + "/h";
    roots.config = home.Root() + "/c";
    roots.profile = home.Root() + "/state";  // a service's state folder, no space in it
    FileKeyStore rooted(roots);
    SettingsStore settings(rooted, profile::kRootPath);
    ASSERT_EQ(settings.WriteProfileString(profile::kSettings, profile::kAdapterName, "br-lan"),
              kErrorSuccess);
    // The folder takes the place of the program's whole key path, so the section file lies
    // directly in it and none of the path's names appear on disk.
    EXPECT_EQ(TempHome::Read(roots.profile + "/Settings"), "AdapterName=br-lan\n");
    EXPECT_FALSE(fs::exists(roots.config + "/Brisovan Corp."));
    EXPECT_EQ(settings.GetProfileString(profile::kSettings, profile::kAdapterName, ""), "br-lan");
    KeyHandle own = 0;
    ASSERT_EQ(rooted.OpenKey(kHkeyCurrentUser, profile::kRootPath, KeyAccess::Query, &own),
              kErrorSuccess);
    std::string name;
    // The key lists its sections from the separate folder just as it would below the config
    // folder: one name, then the end.
    EXPECT_EQ(rooted.EnumSubkey(own, 0, &name), kErrorSuccess);
    EXPECT_EQ(name, "Settings");
    EXPECT_NE(rooted.EnumSubkey(own, 1, &name), kErrorSuccess);
    rooted.CloseKey(own);
    // Other programs' keys, and the company's key itself, stay below the config folder.
    const struct {
        std::string path;
        std::string file;
    } others[] = {
        {"Software\\Brisovan Corp.\\Other", roots.config + "/Brisovan Corp./Other"},
        {"Software\\Elsewhere\\Vellox", roots.config + "/Elsewhere/Vellox"},
        {"Software\\Brisovan Corp.\\Vellox2", roots.config + "/Brisovan Corp./Vellox2"},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.path);
        KeyHandle key = 0;
        ASSERT_EQ(rooted.CreateKey(kHkeyCurrentUser, c.path, &key), kErrorSuccess);
        EXPECT_EQ(rooted.SetStringValue(key, "v", "1"), kErrorSuccess);
        EXPECT_EQ(TempHome::Read(c.file), "v=1\n");
        rooted.CloseKey(key);
    }
}

TEST_F(FileKeyStoreTest, CurrentUserRootsFollowTheEnvironment) {
    const char* savedHome = std::getenv("HOME");
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied, because setenv may make the pointers from getenv invalid. Afterwards the pointers
    // just tell whether the variable was set at all.
    const std::string oldHome = savedHome ? savedHome : "";
    const std::string oldConfig = savedConfig ? savedConfig : "";

    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/var/cfg", 1);
    FileKeyStoreRoots roots = FileKeyStore::CurrentUserRoots();
    EXPECT_EQ(roots.home, "/home/someone");
    EXPECT_EQ(roots.config, "/var/cfg");
    EXPECT_EQ(roots.localMachine, "/");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    EXPECT_EQ(FileKeyStore::CurrentUserRoots().config, "/home/someone/.config");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FileKeyStore::CurrentUserRoots().config, "/home/someone/.config");

    // A variable that was not set is removed again, which is not the same as leaving it empty.
    savedHome ? ::setenv("HOME", oldHome.c_str(), 1) : ::unsetenv("HOME");
    // Needs no other branch: the variable was removed above, which is right if it was not set
    // before.
    if (savedConfig) ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

TEST_F(FileKeyStoreTest, WritersInTwoProcessesLoseNoLine) {
    SettingsStore settings(store, profile::kRootPath);
    // Makes the section's file before the fork, so both writers change an existing file from their
    // first entry on.
    ASSERT_EQ(settings.WriteProfileString("Shared", "start", "1"), kErrorSuccess);
    constexpr int kEntries = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t child = ::fork();
        if (child == 0) {
            // Each child opens a store of its own, so the two have no state in common but the
            // files, as two separate programs would.
            FileKeyStore own(home.Home(), home.Config());
            SettingsStore mine(own, profile::kRootPath);
            for (int i = 0; i < kEntries; ++i) {
                // The writers never use the same name, so each of the 80 entries must survive. A
                // write reads the file, adds a line and replaces the whole; if two did that at
                // once from the same text, the later would wipe out the other's line.
                std::string entry = "w" + std::to_string(writer) + "_" + std::to_string(i);
                if (mine.WriteProfileInt("Shared", entry, i) != kErrorSuccess) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kEntries; ++i) {
            std::string entry = "w" + std::to_string(writer) + "_" + std::to_string(i);
            // The default -1 lies outside the values 0 to 39, so a lost entry cannot pass for a
            // stored one.
            EXPECT_EQ(settings.GetProfileInt("Shared", entry, -1), i) << entry;
        }
    }
    // After 81 writes, no temporary or lock file may be left beside the section.
    EXPECT_EQ(FolderNames(home.Config() + "/Brisovan Corp./Vellox"),
              std::vector<std::string>{"Shared"});
}

TEST_F(FileKeyStoreTest, OversizedFileIsReadButNeverRewritten) {
    const std::string path = home.Config() + "/big/file";
    // One comment line of 9 MiB between two short values, 9437200 bytes in all. First is right at
    // the start, so it can be found without taking in the rest.
    std::string text = "First=1\n" + std::string(9 * 1024 * 1024, '#') + "\nLast=2\n";
    TempHome::Write(path, text);
    KeyHandle key = Open("Software\\big\\file");
    std::string data;
    EXPECT_EQ(store.QueryValue(key, "First", &data), kErrorSuccess);
    // A write puts back the whole file from what was read, so with a file too large to be taken in
    // whole, everything past that point, such as Last, would be lost. Deleting a value is refused
    // for the same reason.
    EXPECT_EQ(store.SetStringValue(key, "First", "3"), kErrorAccessDenied);
    EXPECT_EQ(store.DeleteValue(key, "First"), kErrorAccessDenied);
    EXPECT_EQ(fs::file_size(path), text.size());
    store.CloseKey(key);
}

}  // namespace
}  // namespace vellox
