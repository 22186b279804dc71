#pragma once
// printf-style filling of the viewers' fixed formats ("%d ms", "%s:%s", ...).
#include <cstdio>
#include <string>

namespace vellox {

template <typename... Args>
std::string FormatText(const char* format, Args... args) {
    int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return std::string();
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace vellox
