#pragma once
// Lines written so that a reader sharing the stream with other writers never
// sees one torn or glued to another: each write() holds whole lines only,
// and no more than a pipe keeps in one piece (PIPE_BUF) unless one line is
// longer by itself.
#include <cstdio>
#include <string_view>

namespace vellox {

// Writes `text` (whole lines, each ending in '\n') to `fd`; 0, or the errno
// of the write that failed.
int WriteWholeLines(int fd, std::string_view text);

// The same onto a stdio stream, after what the stream itself still holds.
int WriteWholeLines(std::FILE* stream, std::string_view text);

}  // namespace vellox
