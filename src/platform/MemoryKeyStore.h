#pragma once
// A key store held in memory, for tests. It behaves like the file-system
// store on everything the two have in common: byte-exact names, subkeys in
// byte order, values in the order they were first set, the same path and
// name rules, 234 for data over 511 bytes, 5 for writes through a key opened
// for query. Unlike a folder of the file-system store, a key here may hold
// values and subkeys at once, and deleting a key that has values but no
// subkeys succeeds (the registry's rule).
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/KeyStore.h"

namespace vellox {

class MemoryKeyStore : public KeyStore {
  public:
    MemoryKeyStore();
    ~MemoryKeyStore() override;
    MemoryKeyStore(const MemoryKeyStore&) = delete;
    MemoryKeyStore& operator=(const MemoryKeyStore&) = delete;

    long OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                 KeyHandle* result) override;
    long CreateKey(KeyHandle parent, const std::string& path, KeyHandle* result) override;
    long CloseKey(KeyHandle key) override;
    long EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                   std::string* data) override;
    long QuerySubkeyCount(KeyHandle key, std::uint32_t* count) override;
    long EnumSubkey(KeyHandle key, std::uint32_t index, std::string* name) override;
    long QueryValue(KeyHandle key, const std::string& name, std::string* data) override;
    long SetStringValue(KeyHandle key, const std::string& name, const std::string& data) override;
    long DeleteValue(KeyHandle key, const std::string& name) override;
    long DeleteSubkey(KeyHandle key, const std::string& name) override;

    // From now on every write (create, set, delete) fails with `code` and
    // changes nothing; kErrorSuccess makes writes work again.
    void FailWrites(long code);
    // Handles opened or created and not closed yet, so tests can find leaks.
    std::size_t OpenHandleCount() const;

  private:
    struct Node {
        std::vector<std::pair<std::string, std::string>> values;  // first-set order
        std::map<std::string, std::shared_ptr<Node>> subkeys;     // byte order
        bool deleted = false;
    };
    struct Handle {
        std::shared_ptr<Node> node;
        KeyAccess access;
    };

    // The live node of `key` with its access, or an error code.
    long Resolve(KeyHandle key, std::shared_ptr<Node>* node, KeyAccess* access) const;
    long Walk(KeyHandle parent, const std::string& path, bool create, std::shared_ptr<Node>* node);
    long WriteCheck(KeyHandle key, std::shared_ptr<Node>* node) const;
    KeyHandle NewHandle(std::shared_ptr<Node> node, KeyAccess access);

    mutable std::mutex mutex_;
    std::map<KeyHandle, std::shared_ptr<Node>> roots_;
    std::map<KeyHandle, Handle> handles_;
    KeyHandle nextHandle_ = 0x1000;
    long writeFailure_ = kErrorSuccess;
};

}  // namespace vellox
