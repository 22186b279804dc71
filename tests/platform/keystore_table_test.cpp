// One table of key-store behaviour, run against every implementation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/FileKeyStore.h"
#include "platform/KeyStore.h"
#include "platform/MemoryKeyStore.h"
#include "platform/keystore_temp_home.h"

namespace vellox {
namespace {

// An environment supplies Make(), which returns a new store, and holds whatever that store depends
// on. The memory store depends on nothing, so this one has no fields.
struct MemoryStoreEnv {
    std::unique_ptr<KeyStore> Make() { return std::make_unique<MemoryKeyStore>(); }
};

// Fixture shared by the whole table. Googletest builds a new one for each test, so every test
// starts with its own environment and store. The base class depends on the type parameter, which
// is why the test bodies reach its members through this->.
template <typename Env>
class KeyStoreTable : public ::testing::Test {
  protected:
    void SetUp() override { store = env.Make(); }

    // Creates `path` below the test key and returns it open.
    KeyHandle Create(const std::string& path) {
        // Stays 0 if CreateKey fails, and EXPECT lets the test go on with that value. On success
        // the caller owns the handle and has to close it. Missing parents are created on the way:
        // "Ro\\Child" also makes "Ro".
        KeyHandle key = 0;
        EXPECT_EQ(store->CreateKey(kHkeyCurrentUser, kBase + path, &key), kErrorSuccess) << path;
        return key;
    }
    KeyHandle Open(const std::string& path, KeyAccess access = KeyAccess::Full) {
        KeyHandle key = 0;
        EXPECT_EQ(store->OpenKey(kHkeyCurrentUser, kBase + path, access, &key), kErrorSuccess)
            << path;
        return key;
    }
    // Returns the result code instead of expecting success, so tests can probe for keys that
    // should be absent or refused. A handle it obtains is closed at once and never reaches the
    // caller.
    long TryOpen(const std::string& path, KeyAccess access = KeyAccess::Query) {
        KeyHandle key = 0;
        long rc = store->OpenKey(kHkeyCurrentUser, kBase + path, access, &key);
        if (rc == kErrorSuccess) store->CloseKey(key);
        return rc;
    }
    std::vector<std::string> Subkeys(KeyHandle key) {
        std::vector<std::string> names;
        std::string name;
        // Indexes run from 0 without gaps, and the first code other than success ends the walk.
        for (std::uint32_t i = 0; store->EnumSubkey(key, i, &name) == kErrorSuccess; ++i) {
            names.push_back(name);
        }
        return names;
    }
    std::vector<std::string> Values(KeyHandle key) {
        std::vector<std::string> pairs;
        std::string name, data;
        // An oversized value would end this list early, because EnumValue answers kErrorMoreData
        // for it. The test of long data therefore calls EnumValue directly.
        for (std::uint32_t i = 0; store->EnumValue(key, i, &name, &data) == kErrorSuccess; ++i) {
            pairs.push_back(name + "=" + data);
        }
        return pairs;
    }

    // Ends in a separator, so a relative path is simply appended: "Dir" becomes
    // "Software\\Table\\Dir".
    const std::string kBase = "Software\\Table\\";
    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // a FileKeyStore must not outlast the TempHome whose folders it was given.
    Env env;
    std::unique_ptr<KeyStore> store;
};

// The file store in a temporary home folder, its Software key in ~/.config.
struct FileStoreEnv {
    std::unique_ptr<KeyStore> Make() {
        return std::make_unique<FileKeyStore>(home.Home(), home.Config());
    }
    testing::TempHome home;
};

using Implementations = ::testing::Types<MemoryStoreEnv, FileStoreEnv>;
// Runs every TYPED_TEST below once for each listed environment; a new implementation joins the
// table by adding its environment to the list.
TYPED_TEST_SUITE(KeyStoreTable, Implementations);

// Byte order puts capitals first: 'B' is 0x42, 'Z' 0x5A, 'a' 0x61 and 'b' 0x62. The keys are
// created in another order, so a store that listed them as created would fail.
TYPED_TEST(KeyStoreTable, SubkeysAreListedAndCountedInByteOrder) {
    for (const char* name : {"b", "Z", "a", "B"}) {
        this->store->CloseKey(this->Create(std::string("Dir\\") + name));
    }
    KeyHandle dir = this->Open("Dir", KeyAccess::Query);
    std::uint32_t count = 0;
    EXPECT_EQ(this->store->QuerySubkeyCount(dir, &count), kErrorSuccess);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(this->Subkeys(dir), (std::vector<std::string>{"B", "Z", "a", "b"}));
    std::string name;
    EXPECT_EQ(this->store->EnumSubkey(dir, 4, &name), kErrorNoMoreItems);
    // Names are exact: "A" is not "a".
    EXPECT_EQ(this->TryOpen("Dir\\A"), kErrorFileNotFound);
    EXPECT_EQ(this->store->CloseKey(dir), kErrorSuccess);

    KeyHandle leaf = this->Open("Dir\\a", KeyAccess::Query);
    EXPECT_EQ(this->store->QuerySubkeyCount(leaf, &count), kErrorSuccess);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(this->store->EnumSubkey(leaf, 0, &name), kErrorNoMoreItems);
    this->store->CloseKey(leaf);
}

// Setting "zeta" again changes its data but keeps it in first place. Deleting "alpha" closes the
// gap: "mid" moves from index 2 to 1, so index 2 is then past the end.
TYPED_TEST(KeyStoreTable, ValuesKeepTheOrderInWhichTheyWereFirstSet) {
    KeyHandle key = this->Create("Values");
    auto& s = *this->store;
    EXPECT_EQ(s.SetStringValue(key, "zeta", "1"), kErrorSuccess);
    EXPECT_EQ(s.SetStringValue(key, "alpha", "2"), kErrorSuccess);
    EXPECT_EQ(s.SetStringValue(key, "mid", ""), kErrorSuccess);
    EXPECT_EQ(s.SetStringValue(key, "zeta", "changed"), kErrorSuccess);
    EXPECT_EQ(this->Values(key), (std::vector<std::string>{"zeta=changed", "alpha=2", "mid="}));

    std::string data;
    EXPECT_EQ(s.QueryValue(key, "alpha", &data), kErrorSuccess);
    EXPECT_EQ(data, "2");
    EXPECT_EQ(s.QueryValue(key, "Alpha", &data), kErrorFileNotFound);
    EXPECT_EQ(s.DeleteValue(key, "alpha"), kErrorSuccess);
    EXPECT_EQ(s.DeleteValue(key, "alpha"), kErrorFileNotFound);
    EXPECT_EQ(s.QueryValue(key, "alpha", &data), kErrorFileNotFound);
    EXPECT_EQ(this->Values(key), (std::vector<std::string>{"zeta=changed", "mid="}));
    std::string name;
    EXPECT_EQ(s.EnumValue(key, 2, &name, &data), kErrorNoMoreItems);
    s.CloseKey(key);

    // What was written is there for a new handle too.
    key = this->Open("Values", KeyAccess::Query);
    EXPECT_EQ(this->Values(key), (std::vector<std::string>{"zeta=changed", "mid="}));
    s.CloseKey(key);
}

// The limit applies to reading, not to writing: one byte over kMaxValueData is stored without
// error, and only the query or enumeration reports it.
TYPED_TEST(KeyStoreTable, DataOverFiveHundredElevenBytesIsMoreData) {
    KeyHandle key = this->Create("Long");
    auto& s = *this->store;
    const std::string fits(kMaxValueData, 'x');
    const std::string tooLong(kMaxValueData + 1, 'y');
    ASSERT_EQ(s.SetStringValue(key, "fits", fits), kErrorSuccess);
    ASSERT_EQ(s.SetStringValue(key, "long", tooLong), kErrorSuccess);
    std::string name, data;
    EXPECT_EQ(s.QueryValue(key, "fits", &data), kErrorSuccess);
    EXPECT_EQ(data, fits);
    EXPECT_EQ(s.QueryValue(key, "long", &data), kErrorMoreData);
    EXPECT_EQ(s.EnumValue(key, 0, &name, &data), kErrorSuccess);
    EXPECT_EQ(s.EnumValue(key, 1, &name, &data), kErrorMoreData);
    // The name is still delivered with kErrorMoreData, and index 2 then ends the list normally, so
    // a caller can step past a long value.
    EXPECT_EQ(name, "long");
    EXPECT_EQ(s.EnumValue(key, 2, &name, &data), kErrorNoMoreItems);
    s.CloseKey(key);
}

TYPED_TEST(KeyStoreTable, KeyOpenedForQueryRefusesEveryWrite) {
    this->store->CloseKey(this->Create("Ro\\Child"));
    KeyHandle key = this->Open("Ro", KeyAccess::Query);
    auto& s = *this->store;
    KeyHandle created = 0;
    EXPECT_EQ(s.SetStringValue(key, "v", "1"), kErrorAccessDenied);
    // No value "v" exists here, since the write above was refused. The answer is still access
    // denied, not file not found, so the right is checked before the lookup.
    EXPECT_EQ(s.DeleteValue(key, "v"), kErrorAccessDenied);
    EXPECT_EQ(s.DeleteSubkey(key, "Child"), kErrorAccessDenied);
    EXPECT_EQ(s.CreateKey(key, "New", &created), kErrorAccessDenied);
    s.CloseKey(key);
    // Result codes alone would not show a refused call that took effect anyway, so the tree is
    // checked as well.
    EXPECT_EQ(this->TryOpen("Ro\\Child"), kErrorSuccess);
    EXPECT_EQ(this->TryOpen("Ro\\New"), kErrorFileNotFound);
}

// An empty part, "." or ".." makes the whole path invalid, for opening and creating alike.
// "P\\Q/.." is accepted because its second part is the single name "Q/..", not "..".
TYPED_TEST(KeyStoreTable, PathsAreCheckedPartByPart) {
    this->store->CloseKey(this->Create("P\\Q"));
    const struct {
        const char* path;
        long expected;
    } cases[] = {
        {"P", kErrorSuccess},
        {"P\\Q", kErrorSuccess},
        {"P\\Missing", kErrorFileNotFound},
        {"Missing\\Q", kErrorFileNotFound},
        {"P\\.", kErrorInvalidParameter},
        {"P\\..\\P", kErrorInvalidParameter},
        {"..", kErrorInvalidParameter},
        {"P\\\\Q", kErrorInvalidParameter},
        {"P\\", kErrorInvalidParameter},
        // A '/' stands for a '\\' in a key's own name: these name single keys.
        {"P/Q", kErrorFileNotFound},
        {"P\\Q/..", kErrorFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(this->TryOpen(c.path), c.expected);
        KeyHandle key = 0;
        // Runs after TryOpen because it may create the very key that was expected to be missing.
        // The cases share one tree, so a new case must not rely on a key that an earlier one has
        // created.
        long created = this->store->CreateKey(kHkeyCurrentUser, this->kBase + c.path, &key);
        if (c.expected == kErrorInvalidParameter) {
            EXPECT_EQ(created, kErrorInvalidParameter);
        }
        if (created == kErrorSuccess) this->store->CloseKey(key);
    }
}

// A key whose own name holds '\\' is listed with '/' in its place, and that
// name opens and deletes it, so such a key can never hide from a walk.
TYPED_TEST(KeyStoreTable, AKeyNamedWithABackslashIsListedAndOpenedBySlash) {
    // Only the backslash separates parts here, so this creates one key below "Slash", not a key
    // "a" with a child.
    this->store->CloseKey(this->Create("Slash\\a/b.desktop"));
    KeyHandle folder = this->Open("Slash");
    auto& s = *this->store;
    EXPECT_EQ(this->Subkeys(folder), std::vector<std::string>{"a/b.desktop"});
    KeyHandle entry = 0;
    ASSERT_EQ(s.OpenKey(folder, "a/b.desktop", KeyAccess::Full, &entry), kErrorSuccess);
    EXPECT_EQ(s.SetStringValue(entry, "Exec", "x"), kErrorSuccess);
    s.CloseKey(entry);
    EXPECT_EQ(s.DeleteSubkey(folder, "a/b.desktop"), kErrorSuccess);
    EXPECT_TRUE(this->Subkeys(folder).empty());
    s.CloseKey(folder);
}

TYPED_TEST(KeyStoreTable, KeysOpenRelativeToAnOpenKey) {
    this->store->CloseKey(this->Create("Rel\\Inner\\Leaf"));
    KeyHandle outer = this->Open("Rel");
    KeyHandle inner = 0, self = 0;
    auto& s = *this->store;
    EXPECT_EQ(s.OpenKey(outer, "Inner\\Leaf", KeyAccess::Full, &inner), kErrorSuccess);
    EXPECT_EQ(s.SetStringValue(inner, "v", "1"), kErrorSuccess);
    // An empty path opens the key itself again under a separate handle, with its own access and
    // its own need to be closed.
    EXPECT_EQ(s.OpenKey(outer, "", KeyAccess::Query, &self), kErrorSuccess);
    EXPECT_EQ(this->Subkeys(self), std::vector<std::string>{"Inner"});
    EXPECT_NE(self, outer);
    for (KeyHandle key : {outer, inner, self}) EXPECT_EQ(s.CloseKey(key), kErrorSuccess);
    // A closed handle and one never handed out are both invalid.
    std::uint32_t count;
    EXPECT_EQ(s.CloseKey(outer), kErrorInvalidHandle);
    EXPECT_EQ(s.QuerySubkeyCount(outer, &count), kErrorInvalidHandle);
    EXPECT_EQ(s.QuerySubkeyCount(0x1234567, &count), kErrorInvalidHandle);
    // The roots need no opening and closing them does nothing.
    EXPECT_EQ(s.CloseKey(kHkeyCurrentUser), kErrorSuccess);
}

TYPED_TEST(KeyStoreTable, DeleteSubkeyOnlyWhenItHasNoSubkeys) {
    this->store->CloseKey(this->Create("Del\\Full\\Child"));
    this->store->CloseKey(this->Create("Del\\Leaf"));
    KeyHandle del = this->Open("Del");
    // Held open across the deletion below, which must succeed in spite of it.
    KeyHandle leaf = this->Open("Del\\Leaf", KeyAccess::Query);
    auto& s = *this->store;
    EXPECT_EQ(s.DeleteSubkey(del, "Full"), kErrorDirNotEmpty);
    EXPECT_EQ(s.DeleteSubkey(del, "Leaf"), kErrorSuccess);
    EXPECT_EQ(s.DeleteSubkey(del, "Leaf"), kErrorFileNotFound);
    EXPECT_EQ(s.DeleteSubkey(del, "Missing"), kErrorFileNotFound);
    EXPECT_EQ(s.DeleteSubkey(del, ".."), kErrorInvalidParameter);
    // OpenKey takes an empty path as the key itself, but DeleteSubkey refuses it, so a key cannot
    // be deleted through its own handle this way.
    EXPECT_EQ(s.DeleteSubkey(del, ""), kErrorInvalidParameter);
    EXPECT_EQ(this->TryOpen("Del\\Leaf"), kErrorFileNotFound);
    // A handle still open on a deleted key finds nothing.
    std::string data;
    EXPECT_EQ(s.QueryValue(leaf, "v", &data), kErrorFileNotFound);
    // A path of several parts deletes only its last key. "Full" stays until the next call, which
    // succeeds now that its child is gone.
    EXPECT_EQ(s.DeleteSubkey(del, "Full\\Child"), kErrorSuccess);
    EXPECT_EQ(s.DeleteSubkey(del, "Full"), kErrorSuccess);
    EXPECT_EQ(this->Subkeys(del), std::vector<std::string>{});
    s.CloseKey(leaf);
    s.CloseKey(del);
}

TYPED_TEST(KeyStoreTable, NamesAndDataThatCannotBeStoredAreRefused) {
    KeyHandle key = this->Create("Bad");
    auto& s = *this->store;
    EXPECT_EQ(s.SetStringValue(key, "", "x"), kErrorInvalidParameter);
    EXPECT_EQ(s.SetStringValue(key, "a\nb", "x"), kErrorInvalidParameter);
    EXPECT_EQ(s.SetStringValue(key, "a", "line\nbreak"), kErrorInvalidParameter);
    // The explicit length 8 keeps the zero byte and what follows it; without it the string would
    // end at "nul" and be acceptable data.
    EXPECT_EQ(s.SetStringValue(key, "a", std::string("nul\0byte", 8)), kErrorInvalidParameter);
    EXPECT_EQ(this->Values(key), std::vector<std::string>{});
    s.CloseKey(key);
}

}  // namespace
}  // namespace vellox
