/*
 * Reads and edits "name=value" text without disturbing the lines it does not change. SplitLines
 * cuts the text into views of content and line end, ParseLine decides which lines hold a value,
 * and the public functions either collect those values or rebuild the text line by line. Comments,
 * section headers, blank lines and malformed lines are therefore copied through by both edits.
 * Sections do not scope names: the whole text is one set of values.
 */
#include "platform/KeyFileText.h"

#include <unordered_set>

#include "platform/KeyPath.h"

namespace vellox::keyfile {

namespace {

// A lone CR (a line end cut off at the end of the file) counts as a blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of the text: its content and its line end ("\n", "\r\n" or none).
struct Line {
    std::string_view content;
    std::string_view end;
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view content = text.substr(0, newline);
        std::string_view end;
        if (newline != std::string_view::npos) {
            end = text.substr(newline, 1);
            // Moves the CR from the content to the line end, so "a=1\r\n" gives "a=1" and "\r\n",
            // and an edit keeps the file's line ends.
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
                end = text.substr(newline - 1, 2);
            }
            text.remove_prefix(newline + 1);
        } else {
            text = {};
        }
        // Text that ends in a newline yields no extra empty line after it; empty text yields no
        // lines.
        lines.push_back({content, end});
    }
    return lines;
}

// The name and data of a value line; false for a line that holds no value.
bool ParseLine(std::string_view content, std::string_view* name, std::string_view* data) {
    std::string_view trimmed = Trim(content);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';' ||
        trimmed.front() == '[') {
        return false;
    }
    std::size_t equals = trimmed.find('=');
    // Splits at the first '=', so "a=b=c" is the name "a" with the data "b=c".
    if (equals == std::string_view::npos) return false;
    *name = Trim(trimmed.substr(0, equals));
    *data = Trim(trimmed.substr(equals + 1));
    return !name->empty();
}

}  // namespace

std::vector<Value> ParseValues(std::string_view text) {
    std::vector<Value> values;
    std::unordered_set<std::string_view> seen;
    for (const Line& line : SplitLines(text)) {
        std::string_view name, data;
        // The first of several lines with one name wins. The set holds views into the caller's
        // text, which outlives it.
        if (ParseLine(line.content, &name, &data) && seen.insert(name).second) {
            values.push_back({std::string(name), std::string(data)});
        }
    }
    return values;
}

// Refuses names that ParseLine would trim, split or skip, since a value written under one could
// not be read back by that name.
bool IsValidName(std::string_view name) {
    return IsValidValueName(name) && name.find('=') == std::string_view::npos &&
           !IsBlank(name.front()) && !IsBlank(name.back()) && name.front() != '#' &&
           name.front() != ';' && name.front() != '[';
}

std::string SetValue(std::string_view text, std::string_view name, std::string_view data) {
    std::vector<Line> lines = SplitLines(text);
    std::string result;
    result.reserve(text.size() + name.size() + data.size() + 2);
    bool done = false;
    std::string_view lineEnd = "\n";
    for (const Line& line : lines) {
        std::string_view lineName, lineData;
        // Replaces just the first match, the one ParseValues reports; later duplicates stay as
        // they are.
        if (!done && ParseLine(line.content, &lineName, &lineData) && lineName == name) {
            result.append(name).append("=").append(data);
            done = true;
        } else {
            result.append(line.content);
        }
        result.append(line.end);
        if (!line.end.empty()) lineEnd = line.end;
    }
    if (!done) {
        // An unterminated last line must be ended first, or the new value would join it: adding
        // c=3 to "a=1\r\nb=2" gives "a=1\r\nb=2\r\nc=3\r\n".
        if (!lines.empty() && lines.back().end.empty()) result.append(lineEnd);
        result.append(name).append("=").append(data).append(lineEnd);
    }
    return result;
}

std::string DeleteValue(std::string_view text, std::string_view name, bool* found) {
    std::string result;
    result.reserve(text.size());
    *found = false;
    for (const Line& line : SplitLines(text)) {
        std::string_view lineName, lineData;
        // Drops every match, because a duplicate left behind would become the value ParseValues
        // returns.
        if (ParseLine(line.content, &lineName, &lineData) && lineName == name) {
            *found = true;
            continue;
        }
        result.append(line.content).append(line.end);
    }
    return result;
}

}  // namespace vellox::keyfile
