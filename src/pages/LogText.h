#pragma once
// Text work of the log window's copy commands, kept free of widgets.
#include <cstddef>
#include <string>
#include <vector>

namespace vellox {

// Modes of ExtractField.
enum ExtractMode : int {
    kExtractAfterColon = 0,  // everything after the first ": "
    kExtractAddress = 1,     // after ": " up to the first blank or '('
    kExtractInParens = 2,    // between the first '(' and the next ')'
};

std::string ExtractField(const std::string& line, int mode);

// Copies take at most this many lines and build their text in a buffer of
// this many bytes, the terminating NUL included.
inline constexpr std::size_t kCopyLineLimit = 500;
inline constexpr std::size_t kCopyBufferBytes = 25000;

// Joins the lines, each followed by CR LF, in the order given. Stops after
// kCopyLineLimit lines, and before the first line that would not fit the
// buffer whole: a copy never ends in half a line.
std::string JoinLinesForCopy(const std::vector<std::string>& lines);

}  // namespace vellox
