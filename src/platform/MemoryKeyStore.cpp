#include "platform/MemoryKeyStore.h"

#include "platform/KeyPath.h"

namespace vellox {

MemoryKeyStore::MemoryKeyStore() {
    for (KeyHandle root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers,
                           kHkeyCurrentConfig, kHkeyDynData}) {
        roots_[root] = std::make_shared<Node>();
    }
}

MemoryKeyStore::~MemoryKeyStore() = default;

long MemoryKeyStore::Resolve(KeyHandle key, std::shared_ptr<Node>* node, KeyAccess* access) const {
    if (auto root = roots_.find(key); root != roots_.end()) {
        *node = root->second;
        *access = KeyAccess::Full;
        return kErrorSuccess;
    }
    auto handle = handles_.find(key);
    if (handle == handles_.end()) return kErrorInvalidHandle;
    if (handle->second.node->deleted) return kErrorFileNotFound;
    *node = handle->second.node;
    *access = handle->second.access;
    return kErrorSuccess;
}

long MemoryKeyStore::Walk(KeyHandle parent, const std::string& path, bool create,
                          std::shared_ptr<Node>* node) {
    std::vector<std::string> parts;
    if (long rc = SplitKeyPath(path, &parts); rc != kErrorSuccess) return rc;
    KeyAccess access;
    std::shared_ptr<Node> current;
    if (long rc = Resolve(parent, &current, &access); rc != kErrorSuccess) return rc;
    if (create && access != KeyAccess::Full) return kErrorAccessDenied;
    for (const std::string& part : parts) {
        auto child = current->subkeys.find(part);
        if (child == current->subkeys.end()) {
            if (!create) return kErrorFileNotFound;
            if (writeFailure_ != kErrorSuccess) return writeFailure_;
            child = current->subkeys.emplace(part, std::make_shared<Node>()).first;
        }
        current = child->second;
    }
    *node = std::move(current);
    return kErrorSuccess;
}

long MemoryKeyStore::WriteCheck(KeyHandle key, std::shared_ptr<Node>* node) const {
    KeyAccess access;
    if (long rc = Resolve(key, node, &access); rc != kErrorSuccess) return rc;
    if (access != KeyAccess::Full) return kErrorAccessDenied;
    return writeFailure_;
}

KeyHandle MemoryKeyStore::NewHandle(std::shared_ptr<Node> node, KeyAccess access) {
    KeyHandle handle = nextHandle_++;
    handles_[handle] = Handle{std::move(node), access};
    return handle;
}

long MemoryKeyStore::OpenKey(KeyHandle parent, const std::string& path, KeyAccess access,
                             KeyHandle* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    if (long rc = Walk(parent, path, false, &node); rc != kErrorSuccess) return rc;
    *result = NewHandle(std::move(node), access);
    return kErrorSuccess;
}

long MemoryKeyStore::CreateKey(KeyHandle parent, const std::string& path, KeyHandle* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    if (long rc = Walk(parent, path, true, &node); rc != kErrorSuccess) return rc;
    *result = NewHandle(std::move(node), KeyAccess::Full);
    return kErrorSuccess;
}

long MemoryKeyStore::CloseKey(KeyHandle key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (roots_.count(key)) return kErrorSuccess;
    return handles_.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

long MemoryKeyStore::EnumValue(KeyHandle key, std::uint32_t index, std::string* name,
                               std::string* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    KeyAccess access;
    if (long rc = Resolve(key, &node, &access); rc != kErrorSuccess) return rc;
    if (index >= node->values.size()) return kErrorNoMoreItems;
    const auto& [valueName, valueData] = node->values[index];
    *name = valueName;
    *data = valueData;
    return valueData.size() > kMaxValueData ? kErrorMoreData : kErrorSuccess;
}

long MemoryKeyStore::QuerySubkeyCount(KeyHandle key, std::uint32_t* count) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    KeyAccess access;
    if (long rc = Resolve(key, &node, &access); rc != kErrorSuccess) return rc;
    *count = static_cast<std::uint32_t>(node->subkeys.size());
    return kErrorSuccess;
}

long MemoryKeyStore::EnumSubkey(KeyHandle key, std::uint32_t index, std::string* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    KeyAccess access;
    if (long rc = Resolve(key, &node, &access); rc != kErrorSuccess) return rc;
    if (index >= node->subkeys.size()) return kErrorNoMoreItems;
    auto it = node->subkeys.begin();
    std::advance(it, index);
    *name = SubkeyNameInPath(it->first);
    return kErrorSuccess;
}

long MemoryKeyStore::QueryValue(KeyHandle key, const std::string& name, std::string* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    KeyAccess access;
    if (long rc = Resolve(key, &node, &access); rc != kErrorSuccess) return rc;
    for (const auto& [valueName, valueData] : node->values) {
        if (valueName != name) continue;
        *data = valueData;
        return valueData.size() > kMaxValueData ? kErrorMoreData : kErrorSuccess;
    }
    return kErrorFileNotFound;
}

long MemoryKeyStore::SetStringValue(KeyHandle key, const std::string& name,
                                    const std::string& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    if (long rc = WriteCheck(key, &node); rc != kErrorSuccess) return rc;
    if (!IsValidValueName(name) || !IsValidValueData(data)) return kErrorInvalidParameter;
    for (auto& [valueName, valueData] : node->values) {
        if (valueName == name) {
            valueData = data;
            return kErrorSuccess;
        }
    }
    node->values.emplace_back(name, data);
    return kErrorSuccess;
}

long MemoryKeyStore::DeleteValue(KeyHandle key, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    if (long rc = WriteCheck(key, &node); rc != kErrorSuccess) return rc;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
        if (it->first == name) {
            node->values.erase(it);
            return kErrorSuccess;
        }
    }
    return kErrorFileNotFound;
}

long MemoryKeyStore::DeleteSubkey(KeyHandle key, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    if (long rc = WriteCheck(key, &node); rc != kErrorSuccess) return rc;
    std::vector<std::string> parts;
    if (long rc = SplitKeyPath(name, &parts); rc != kErrorSuccess) return rc;
    if (parts.empty()) return kErrorInvalidParameter;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto child = node->subkeys.find(parts[i]);
        if (child == node->subkeys.end()) return kErrorFileNotFound;
        node = child->second;
    }
    auto victim = node->subkeys.find(parts.back());
    if (victim == node->subkeys.end()) return kErrorFileNotFound;
    if (!victim->second->subkeys.empty()) return kErrorDirNotEmpty;
    victim->second->deleted = true;  // handles still open on it now fail with 2
    node->subkeys.erase(victim);
    return kErrorSuccess;
}

void MemoryKeyStore::FailWrites(long code) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeFailure_ = code;
}

std::size_t MemoryKeyStore::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_.size();
}

}  // namespace vellox
