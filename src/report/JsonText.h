#pragma once
// JSON string literals for any bytes: every line a collector reads must parse,
// whatever a host name or a watched file holds.
#include <string>
#include <string_view>

namespace vellox {

// Appends `text` as a quoted JSON string. Valid UTF-8 passes unchanged;
// each byte that is not part of a valid sequence becomes U+FFFD; quotes,
// backslashes and control characters are escaped.
void AppendJsonString(std::string& out, std::string_view text);

// `text` with each invalid UTF-8 byte replaced by U+FFFD and each control
// character by '?': safe inside a quoted syslog or journal value.
std::string SanitizeUtf8(std::string_view text);

}  // namespace vellox
