#pragma once
// A registry-shaped key store: keys hold string values and subkeys. The
// registry monitor, the settings store and the watch list all work on this
// interface; the program uses the file-system store, tests an in-memory one.
#include <cstdint>
#include <string>

namespace vellox {

// The registry's numeric result codes; every operation returns one of them.
enum : long {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorInvalidParameter = 87,
    kErrorDirNotEmpty = 145,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
};

// Data longer than this many bytes does not fit the caller's buffer (error
// 234); the data is then given whole all the same, for a caller that can
// take more (the start-up guard compares it whole).
inline constexpr std::size_t kMaxValueData = 511;

// A key handle. The predefined roots are fixed handles; opened keys get
// handles of their own from the store.
using KeyHandle = std::uintptr_t;
inline constexpr KeyHandle kHkeyClassesRoot = 0x80000000;
inline constexpr KeyHandle kHkeyCurrentUser = 0x80000001;
inline constexpr KeyHandle kHkeyLocalMachine = 0x80000002;
inline constexpr KeyHandle kHkeyUsers = 0x80000003;
inline constexpr KeyHandle kHkeyCurrentConfig = 0x80000005;
inline constexpr KeyHandle kHkeyDynData = 0x80000006;

enum class KeyAccess { Query, Full };

class KeyStore {
  public:
    virtual ~KeyStore() = default;

    // Opens `path` (parts separated by '\', may be empty for the key itself)
    // below `parent` (a root or an open key).
    virtual long OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                         KeyHandle* result) = 0;
    // Opens the key, creating it and its missing parents when needed.
    virtual long CreateKey(KeyHandle parent, const std::string& path, KeyHandle* result) = 0;
    virtual long CloseKey(KeyHandle key) = 0;

    // Values in their stored order; kErrorNoMoreItems past the last one.
    virtual long EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                           std::string* data) = 0;
    virtual long QuerySubkeyCount(KeyHandle key, std::uint32_t* count) = 0;
    // Subkeys by name in byte order; kErrorNoMoreItems past the last one.
    virtual long EnumSubkey(KeyHandle key, std::uint32_t index, std::string* name) = 0;
    virtual long QueryValue(KeyHandle key, const std::string& name, std::string* data) = 0;
    virtual long SetStringValue(KeyHandle key, const std::string& name,
                                const std::string& data) = 0;
    virtual long DeleteValue(KeyHandle key, const std::string& name) = 0;
    // Removes a subkey that has no subkeys of its own (kErrorDirNotEmpty otherwise).
    virtual long DeleteSubkey(KeyHandle key, const std::string& name) = 0;

    // Where the key `path` below the root `root` lies in the file system,
    // whether it exists or not; "" for a store that has no files behind it.
    // The start-up places that are no registry (line files, unit folders)
    // are read there directly.
    virtual std::string DiskPath(KeyHandle root, const std::string& path) const {
        (void)root;
        (void)path;
        return {};
    }
};

}  // namespace vellox
