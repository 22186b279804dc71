#pragma once
// Passes every call to another key store, except the operations told to
// fail, which return their code without reaching it.
#include <map>
#include <string>

#include "platform/KeyStore.h"

namespace vellox::testing {

class FaultyKeyStore : public KeyStore {
  public:
    // Writes are failed by the store itself (MemoryKeyStore::FailWrites).
    enum class Op { Open, EnumValue, SubkeyCount };

    explicit FaultyKeyStore(KeyStore& inner) : inner_(inner) {}

    // `op` on keys whose path (as opened below a root) is `path` fails with
    // `code`; an empty path stands for every key.
    void Fail(Op op, long code, std::string path = {}) { failures_[{op, path}] = code; }
    void Heal() { failures_.clear(); }

    long OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                 KeyHandle* result) override;
    long CreateKey(KeyHandle parent, const std::string& path, KeyHandle* result) override {
        return inner_.CreateKey(parent, path, result);
    }
    long CloseKey(KeyHandle key) override {
        paths_.erase(key);
        return inner_.CloseKey(key);
    }
    long EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                   std::string* data) override;
    long QuerySubkeyCount(KeyHandle key, std::uint32_t* count) override;
    long EnumSubkey(KeyHandle key, std::uint32_t index, std::string* name) override {
        return inner_.EnumSubkey(key, index, name);
    }
    long QueryValue(KeyHandle key, const std::string& name, std::string* data) override {
        return inner_.QueryValue(key, name, data);
    }
    long SetStringValue(KeyHandle key, const std::string& name, const std::string& data) override {
        return inner_.SetStringValue(key, name, data);
    }
    long DeleteValue(KeyHandle key, const std::string& name) override {
        return inner_.DeleteValue(key, name);
    }
    long DeleteSubkey(KeyHandle key, const std::string& name) override {
        return inner_.DeleteSubkey(key, name);
    }

  private:
    // The failure code for `op` on `key`'s path, or kErrorSuccess.
    long FailureFor(Op op, const std::string& path) const;
    long FailureFor(Op op, KeyHandle key) const;

    KeyStore& inner_;
    std::map<std::pair<Op, std::string>, long> failures_;
    std::map<KeyHandle, std::string> paths_;
};

}  // namespace vellox::testing
