#pragma once
// The text of a file key: its values are its name=value lines. Blank lines,
// lines starting with '#', ';' or '[' and lines without '=' are kept as they
// are but hold no value; blanks around names and data are trimmed; when a
// name repeats, its first line counts.
#include <string>
#include <string_view>
#include <vector>

namespace vellox::keyfile {

struct Value {
    std::string name;
    std::string data;
};

// The values in file order, each name once.
std::vector<Value> ParseValues(std::string_view text);

// A name that a line can hold and give back unchanged.
bool IsValidName(std::string_view name);

// The text with the first line of `name` rewritten to name=data, or with
// such a line appended when the name has none. Every other line stays.
std::string SetValue(std::string_view text, std::string_view name, std::string_view data);

// The text without the lines of `name`; `found` tells whether there were any.
std::string DeleteValue(std::string_view text, std::string_view name, bool* found);

}  // namespace vellox::keyfile
