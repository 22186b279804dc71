#pragma once
// JSON string literals for any bytes: every line a collector reads must parse,
// whatever a host name or a watched file holds.
#include <cstddef>
#include <string>
#include <string_view>

namespace vellox {

// Appends `text` as a quoted JSON string. Valid UTF-8 passes unchanged;
// each byte that is not part of a valid sequence becomes U+FFFD; quotes,
// backslashes and control characters are escaped.
void AppendJsonString(std::string& out, std::string_view text);

// The same string written at `out`, which has room for
// JsonStringBound(text.size()) bytes; returns its end. For lines written
// into a buffer of their own.
constexpr std::size_t JsonStringBound(std::size_t size) { return 2 + 6 * size; }
char* WriteJsonString(char* out, std::string_view text);

// `text` with each invalid UTF-8 byte replaced by U+FFFD and each control
// character by '?': safe inside a quoted syslog or journal value.
std::string SanitizeUtf8(std::string_view text);

}  // namespace vellox
