/*
 * Checks how one line of the watch list, a name and its data, becomes a CWatchEntry that says what
 * to watch. ParseWatchValue splits the name into item and kind, and the kind decides how the data
 * is cut into root, path, detail and file. Registry kinds need a root handle, found by exact name,
 * while file kinds carry a directory and file name that FileItemPath later turns into a path that
 * can be opened. The tests are tables of plain input and output and need no running guard.
 */
#include <gtest/gtest.h>

#include "regmon/WatchList.h"

namespace vellox {
namespace {

struct ParseCase {
    const char* what;
    const char* name;
    const char* data;
    // expected
    const char* item;
    // Decides how the data is read. With an unknown kind such as "NoKind" the data is left alone:
    // root, path and detail stay empty although HKEY_USERS would be a valid root.
    const char* kind;
    // kNoRoot also marks a name that was not recognised. The rest of the data is still taken apart
    // then, so "hkey_local_machine\etc" gives no root but the path "etc".
    KeyHandle root;
    const char* path;
    // For a subkey item, the value name after the ';'. For a file item, the keys after the
    // section, with their closing ';' kept, as in "load;run;".
    const char* detail;
    const char* file;
};

TEST(ParseWatchValue, TakesTheValueApartAsItsKindSays) {
    const ParseCase cases[] = {
        {"values of a key", "Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run", "Run", "REG_VAL",
         kHkeyLocalMachine, "Software\\Run", "", ""},
        {"one value in every subkey", "Auto;REG_KEY", "HKEY_CURRENT_USER\\Software\\autostart;Exec",
         "Auto", "REG_KEY", kHkeyCurrentUser, "Software\\autostart", "Exec", ""},
        {"subkey item without ';': the whole rest is the detail", "Auto;REG_KEY",
         "HKEY_CURRENT_USER\\a\\b", "Auto", "REG_KEY", kHkeyCurrentUser, "", "a\\b", ""},
        {"name without ';': no item name, the name is the kind", "NoKind", "HKEY_USERS\\x", "",
         "NoKind", kNoRoot, "", "", ""},
        {"the kind is everything after the first ';'", "a;b;REG_VAL", "HKEY_USERS\\x", "a",
         "b;REG_VAL", kNoRoot, "", "", ""},
        {"root names are compared with their case", "x;REG_VAL", "hkey_local_machine\\etc", "x",
         "REG_VAL", kNoRoot, "etc", "", ""},
        {"performance data is no root", "x;REG_VAL", "HKEY_PERFORMANCE_DATA\\etc", "x", "REG_VAL",
         kNoRoot, "etc", "", ""},
        {"root and backslash alone: the root itself", "x;REG_VAL", "HKEY_CURRENT_CONFIG\\", "x",
         "REG_VAL", kHkeyCurrentConfig, "", "", ""},
        {"no backslash: no root, the data is the path", "x;REG_VAL", "HKEY_CURRENT_USER", "x",
         "REG_VAL", kNoRoot, "HKEY_CURRENT_USER", "", ""},
        {"WINDIR file", "Wine;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;", "Wine", "FILE_TX",
         kNoRoot, "[windows]", "load;run;", "/prefix/drive_c/windows\\win.ini"},
        {"other directories stand as written", "Boot;FILE_TX", "C:\\system.ini\\[boot];shell;",
         "Boot", "FILE_TX", kNoRoot, "[boot]", "shell;", "C:\\system.ini"},
        {"directory is not WINDIR when the case differs", "w;FILE_TX", "windir\\win.ini\\[w];a;",
         "w", "FILE_TX", kNoRoot, "[w]", "a;", "windir\\win.ini"},
        {"file item without a second backslash: empty file name", "f;FILE_TX", "/etc\\[sec];a;",
         "f", "FILE_TX", kNoRoot, "[sec]", "a;", "/etc\\"},
        {"the section line keeps backslashes after the file name", "f;FILE_TX",
         "/etc\\x.ini\\[a\\b];p;", "f", "FILE_TX", kNoRoot, "[a\\b]", "p;", "/etc\\x.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The Windows directory is handed in, so the result does not depend on the environment.
        // "WINDIR\win.ini\[windows];load;run;" becomes the file "/prefix/drive_c/windows\win.ini",
        // the path "[windows]" and the detail "load;run;". The backslash before the file name
        // stays, because FileItemPath splits there.
        const CWatchEntry entry = ParseWatchValue(c.name, c.data, "/prefix/drive_c/windows");
        EXPECT_EQ(entry.name, c.item);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.root, c.root);
        EXPECT_EQ(entry.path, c.path);
        EXPECT_EQ(entry.detail, c.detail);
        EXPECT_EQ(entry.file, c.file);
    }
}

TEST(RootKeyByName, KnowsTheSixRootsAndNothingElse) {
    const std::pair<const char*, KeyHandle> roots[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000},   {"HKEY_CURRENT_USER", 0x80000001},
        {"HKEY_LOCAL_MACHINE", 0x80000002},  {"HKEY_USERS", 0x80000003},
        {"HKEY_CURRENT_CONFIG", 0x80000005}, {"HKEY_DYN_DATA", 0x80000006},
    };
    for (const auto& [name, root] : roots) {
        EXPECT_EQ(RootKeyByName(name), root) << name;
        // The way back must give the same name, so the two lookups cannot drift apart.
        EXPECT_EQ(RootNameOfKey(root), name);
    }
    // Near misses: an empty name, one with a space at the end and the usual short form. Only the
    // full, exact spelling counts.
    for (const char* other : {"", "HKEY_PERFORMANCE_DATA", "HKEY_USERS ", "HKCU"})
        EXPECT_EQ(RootKeyByName(other), kNoRoot) << other;
}

// The last backslash parts directory and file name and becomes a slash; earlier ones stay, so
// "/odd\dir\win.ini" gives "/odd\dir/win.ini". If either part is empty the result is empty.
// Otherwise "\win.ini", left when there is no Windows directory, would turn into a file in the
// root folder.
TEST(FileItemPath, OpensNothingWithoutADirectoryOrAFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/w/drive_c/windows\\win.ini", "/w/drive_c/windows/win.ini"},
        {"C:\\system.ini", "C:/system.ini"},
        {"\\win.ini", ""},  // no Windows directory on this system
        {"/etc\\", ""},
        {"/odd\\dir\\win.ini", "/odd\\dir/win.ini"},
    };
    for (const auto& [file, path] : cases) {
        CWatchEntry entry;
        entry.file = file;
        EXPECT_EQ(FileItemPath(entry), path) << file;
    }
}

}  // namespace
}  // namespace vellox
