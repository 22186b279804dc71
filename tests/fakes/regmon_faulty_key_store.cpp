/*
 * Checks each open, value enumeration and subkey count against failures_ before handing it to
 * inner_. OpenKey notes the path of each handle in paths_, so that calls which get only a handle
 * can still be matched by path.
 */
#include "fakes/regmon_faulty_key_store.h"

namespace vellox::testing {

long FaultyKeyStore::FailureFor(Op op, const std::string& path) const {
    // An entry for the exact path wins over the one for every key, so registering kErrorSuccess
    // for a path exempts it.
    if (auto it = failures_.find({op, path}); it != failures_.end()) return it->second;
    if (auto it = failures_.find({op, std::string{}}); it != failures_.end()) return it->second;
    return kErrorSuccess;
}

long FaultyKeyStore::FailureFor(Op op, KeyHandle key) const {
    const auto it = paths_.find(key);
    // A handle that didn't come from OpenKey has no path here, so only an empty-path entry can
    // fail it.
    return FailureFor(op, it == paths_.end() ? std::string{} : it->second);
}

long FaultyKeyStore::OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                             KeyHandle* result) {
    if (const long code = FailureFor(Op::Open, path); code != kErrorSuccess) return code;
    const long opened = inner_.OpenKey(parent, path, access, result);
    if (opened == kErrorSuccess) paths_[*result] = path;
    return opened;
}

long FaultyKeyStore::EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                               std::string* data) {
    if (const long code = FailureFor(Op::EnumValue, key); code != kErrorSuccess) return code;
    return inner_.EnumValue(key, index, name, data);
}

long FaultyKeyStore::QuerySubkeyCount(KeyHandle key, std::uint32_t* count) {
    if (const long code = FailureFor(Op::SubkeyCount, key); code != kErrorSuccess) return code;
    return inner_.QuerySubkeyCount(key, count);
}

}  // namespace vellox::testing
