#include "platform/HardwareAddress.h"

#include <cstdio>

namespace vellox {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseHardwareAddress(std::string_view text, std::uint8_t address[6]) {
    // Six pairs and five separators make 17 characters, so no index below can pass the end.
    if (text.size() != 17) return false;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return false;
    std::uint8_t parsed[6];
    for (int i = 0; i < 6; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 3;
        int high = HexValue(text[at]);
        int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        if (i < 5 && text[at + 2] != separator) return false;
        parsed[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // Copied only once all six pairs have parsed, so on failure the caller's array keeps its old
    // content.
    for (int i = 0; i < 6; ++i) address[i] = parsed[i];
    return true;
}

std::string FormatHardwareAddress(const std::uint8_t address[6], char separator) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x%c%02x%c%02x%c%02x%c%02x%c%02x", address[0], separator,
                  address[1], separator, address[2], separator, address[3], separator, address[4],
                  separator, address[5]);
    return text;
}

}  // namespace vellox
