#pragma once
// The text of a Wine registry file: section headers ("[key] timestamp", the
// key's backslashes doubled) and their value lines ('"name"=data', '@=data').
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regmon/SectionFile.h"

namespace vellox {

// A key as Wine writes it in a section header: backslashes doubled.
std::string WineHeaderKey(std::string_view key);

// A value line '"name"=data' or '@=data': the name (unescaped) and the data.
bool ParseWineValueLine(std::string_view line, std::string* name, std::string* data);

// The lines of the section of `headerKey`: [first, last) indexes into lines.
std::pair<std::size_t, std::size_t> WineSection(const std::vector<FileLine>& lines,
                                                std::string_view headerKey);

}  // namespace vellox
