#pragma once
// The key store on the file system. A key is a folder or a regular file:
// - a folder's subkeys are the files and folders in it (byte order), its
//   values are the symbolic links in it, each link's target being its data;
// - a file's values are its name=value lines (see KeyFileText.h); it has no
//   subkeys.
// Paths are walked part by part without following symbolic links, every
// file write goes to a temporary file in the same folder that is renamed
// over the original, and a link is only ever created, re-pointed or removed
// itself, never its target.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KeyStore.h"

namespace vellox {

// The folder each root key stands for.
struct FileKeyStoreRoots {
    std::string home;    // HKEY_CURRENT_USER
    std::string config;  // its subkey "Software"
    std::string localMachine = "/";
    std::string users = "/home";
    std::string classesRoot = "/usr/share/applications";
    std::string currentConfig = "/etc";
    std::string dynData = "/proc";
    // Not empty: the folder of the program's own profile key (its subkey
    // "Software\\<company>\\<product>"), in place of the one below `config`,
    // as a service keeps its profile directly in its state folder.
    std::string profile;
};

class FileKeyStore : public KeyStore {
  public:
    FileKeyStore(std::string homeFolder, std::string configFolder);
    explicit FileKeyStore(FileKeyStoreRoots roots);
    FileKeyStore(const FileKeyStore&) = delete;
    FileKeyStore& operator=(const FileKeyStore&) = delete;

    // The running user's roots: $HOME (else the password entry's home) and
    // $XDG_CONFIG_HOME when it is an absolute path (else ~/.config).
    static FileKeyStoreRoots CurrentUserRoots();

    // Opening succeeds on every key that exists and can be read, whatever the
    // access asked for; a write that the file system refuses then fails with 5.
    long OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                 KeyHandle* result) override;
    // Missing parents become folders and a missing key an empty file, so a
    // key that is to be a folder comes into being by creating a key below it.
    // Below a file key nothing can be created (5).
    long CreateKey(KeyHandle parent, const std::string& path, KeyHandle* result) override;
    long CloseKey(KeyHandle key) override;
    long EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                   std::string* data) override;
    long QuerySubkeyCount(KeyHandle key, std::uint32_t* count) override;
    long EnumSubkey(KeyHandle key, std::uint32_t index, std::string* name) override;
    long QueryValue(KeyHandle key, const std::string& name, std::string* data) override;
    // On a folder key: makes or re-points the link `name`; a file or folder of
    // that name is never replaced (5).
    long SetStringValue(KeyHandle key, const std::string& name, const std::string& data) override;
    // On a file key every line of `name` goes; on a folder key the link goes.
    long DeleteValue(KeyHandle key, const std::string& name) override;
    // Removes a file key, or a folder key only when the folder is empty
    // (links are values, so a folder with links gives 145).
    long DeleteSubkey(KeyHandle key, const std::string& name) override;
    std::string DiskPath(KeyHandle root, const std::string& path) const override;

  private:
    struct Handle {
        KeyHandle root;
        std::vector<std::string> parts;  // from the root, as the caller named them
        KeyAccess access;
    };
    struct Located;

    long Lookup(KeyHandle key, Handle* handle) const;
    long Locate(const Handle& handle, Located* key) const;
    // Looks `key` up and locates it; with `write`, a key opened for query gives 5.
    long Find(KeyHandle key, bool write, Located* located) const;
    static long ReadKeyFile(const Located& key, std::string* text, bool* complete);
    long Extend(KeyHandle parent, const std::string& path, Handle* handle) const;
    // The folder and the parts below it that `handle` names on disk.
    bool MapToDisk(const Handle& handle, std::string* base, std::vector<std::string>* parts) const;
    KeyHandle AddHandle(Handle handle);

    FileKeyStoreRoots roots_;
    mutable std::mutex mutex_;  // guards the handle table
    std::mutex writeMutex_;     // one read-modify-write of a file at a time
    std::map<KeyHandle, Handle> handles_;
    KeyHandle nextHandle_ = 0x1000;
};

}  // namespace vellox
