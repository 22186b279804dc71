/*
 * Finds one key's section among the lines of a Wine registry file and splits value lines into name
 * and data. WineHeaderKey brings a key into the form headers use, WineSection looks for that form
 * and returns the range of lines below it, and ParseWineValueLine takes one such line apart.
 * Nothing here keeps state between calls.
 */
#include "regmon/WineRegistryText.h"

namespace vellox {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Whether `line` opens the section of `headerKey` ("[key] timestamp").
bool IsSectionHeader(std::string_view line, std::string_view headerKey) {
    // The two extra characters are the brackets, so the text after the key is never empty when its
    // front is read below.
    if (line.size() < headerKey.size() + 2 || line.front() != '[') return false;
    if (!EqualsIgnoringCase(line.substr(1, headerKey.size()), headerKey)) return false;
    const std::string_view rest = line.substr(headerKey.size() + 1);
    // The bracket must follow the key at once: for a key ending in Run, a header ending in
    // RunOnce] leaves "Once]" here and is refused.
    return rest.front() == ']' && (rest.size() == 1 || rest[1] == ' ' || rest[1] == '\t');
}

}  // namespace

std::string WineHeaderKey(std::string_view key) {
    std::string header;
    for (const char c : key) {
        header += c;
        if (c == '\\') header += '\\';
    }
    return header;
}

bool ParseWineValueLine(std::string_view line, std::string* name, std::string* data) {
    name->clear();
    std::size_t at = 0;
    if (line.starts_with("@=")) {
        *name = "@";
        at = 1;
    } else {
        if (line.empty() || line.front() != '"') return false;
        std::size_t i = 1;
        // A backslash takes the next character literally, so an escaped quote does not end the
        // name: "a\"b"=1 gives a"b.
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            *name += line[i];
        }
        // Without a closing quote i has reached the end and the line is refused; by then name may
        // hold a part, while data is untouched.
        if (i + 1 >= line.size() || line[i + 1] != '=') return false;
        at = i + 1;
    }
    std::string_view value = line.substr(at + 1);
    data->clear();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // The bound keeps a backslash just before the closing quote from skipping onto that
            // quote.
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            *data += value[i];
        }
    } else {
        *data = value;
    }
    return true;
}

std::pair<std::size_t, std::size_t> WineSection(const std::vector<FileLine>& lines,
                                                std::string_view headerKey) {
    std::size_t first = 0;
    while (first < lines.size() && !IsSectionHeader(lines[first].text, headerKey)) ++first;
    // An absent section gives an empty range, just as a header without value lines does.
    if (first == lines.size()) return {first, first};
    std::size_t last = ++first;
    // A blank line or the next header ends the section.
    while (last < lines.size() && !lines[last].text.empty() && lines[last].text.front() != '[')
        ++last;
    return {first, last};
}

}  // namespace vellox
