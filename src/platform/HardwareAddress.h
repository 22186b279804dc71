#pragma once
// Ethernet hardware addresses as text.
#include <cstdint>
#include <string>
#include <string_view>

namespace vellox {

// Reads six hexadecimal pairs separated by ":" or "-" (one separator
// throughout); false for anything else.
bool ParseHardwareAddress(std::string_view text, std::uint8_t address[6]);

// "00:a0:c9:12:34:56", or with another separator ('-' as the log window writes it).
std::string FormatHardwareAddress(const std::uint8_t address[6], char separator = ':');

}  // namespace vellox
