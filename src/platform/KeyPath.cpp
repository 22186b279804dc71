#include "platform/KeyPath.h"

#include <algorithm>

#include "platform/KeyStore.h"

namespace vellox {

long SplitKeyPath(std::string_view path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty()) return kErrorSuccess;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string_view::npos) {
            parts->clear();
            return kErrorInvalidParameter;
        }
        std::string& name = parts->emplace_back(part);
        std::replace(name.begin(), name.end(), '/', '\\');
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return kErrorSuccess;
}

std::string SubkeyNameInPath(std::string_view name) {
    std::string inPath(name);
    std::replace(inPath.begin(), inPath.end(), '\\', '/');
    return inPath;
}

bool IsValidValueName(std::string_view name) {
    return !name.empty() &&
           name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool IsValidValueData(std::string_view data) {
    return data.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

}  // namespace vellox
