#pragma once
// The lines of one section of a text configuration file that begin with
// given prefixes: how they are read as entries, and how one of them is
// written back or removed in place.
#include <string>
#include <string_view>
#include <vector>

namespace vellox {

// The line an entry names is missing or reads differently from what was
// expected (the file changed meanwhile); nothing was written.
inline constexpr long kErrorLineNotAsExpected = -1;

struct SectionEntry {
    std::string name;   // "<prefix> #<n>", n counting the prefix's lines from 1
    std::string value;  // the line after the prefix, leading '=' and blanks removed
    std::string line;   // the whole line, without its line end
};

// One line of a text: where it starts and ends (line end included) and its
// text without the line end ("\n" or "\r\n").
struct FileLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view text;
};

std::vector<FileLine> SplitLines(std::string_view content);

// `content` with `line` replaced by `replacement` (its line end kept), or
// without it when `replacement` is null.
std::string WithLineReplaced(std::string_view content, const FileLine& line,
                             const std::string* replacement);

// A key-store result code for an errno value (5 for a refusal or a link in
// the way, 2 for a missing file or folder).
long CodeOfErrno(int error);

// Files above this size are not read (234): no start-up file is that big,
// and a reading must stay short.
inline constexpr std::size_t kMaxWatchedFileSize = 64 * 1024 * 1024;

// Writes all of `data` to `fd`; false (errno set) when a write fails.
bool WriteWhole(int fd, std::string_view data);

// Reads a regular file, through a symbolic link (`followLink`) or not.
// Anything else (a folder, a pipe, a device) is refused with 5, so a
// reading never blocks. `mode` receives the permission bits.
long ReadRegularFile(const std::string& path, bool followLink, std::string* content,
                     unsigned* mode);

// Writes `content` to a new file beside `path` and renames it over `path`
// (a link at `path` is replaced, never written through).
long ReplaceFile(const std::string& path, std::string_view content, unsigned mode);

// Reads the whole of a regular file; false when it cannot be opened or read,
// or is no regular file (a pipe or a device would never end).
bool ReadTextFile(const std::string& path, std::string* content);

// The entries of `content` for the section line `sectionLine` (a whole line,
// brackets included) and the prefixes of `prefixList`, each ended by ';'
// (text after the last ';' is no prefix). The scan of a prefix starts after
// the first matching section line and ends at an empty line or the end of
// the file, not at the next section header. Lines end at "\n" or "\r\n".
std::vector<SectionEntry> ScanSection(std::string_view content, std::string_view sectionLine,
                                      std::string_view prefixList);

// Takes an entry name apart into its prefix and line number; false when it
// is not of the form "<prefix> #<n>" with n >= 1.
bool ParseSectionEntryName(std::string_view entryName, std::string* prefix, int* number);

// Replaces the line named by `prefix` and `number` in the section with
// `replacement` (its line end kept), or removes it when `replacement` is
// null. The line must read exactly `expectedLine`, so that only the line the
// user was asked about changes. The file is rewritten through a temporary
// file in its folder that is renamed over it (owner kept, mode made safe); a symbolic link is
// never written through. Returns a key-store result code (0; 2 when the
// file is missing; 5 when the write is refused or the file is a link; 87
// when the replacement holds a line end) or kErrorLineNotAsExpected.
long RewriteSectionLine(const std::string& path, std::string_view sectionLine,
                        std::string_view prefix, int number, std::string_view expectedLine,
                        const std::string* replacement);

}  // namespace vellox
