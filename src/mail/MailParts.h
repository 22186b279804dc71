#pragma once
// A report too large for one mail goes out as several, each with the
// report's heading and footer and whole attack entries only, so that every
// mail reads on its own and the first unsent line can move past each one
// the server accepted.
#include <cstddef>
#include <string>
#include <vector>

namespace vellox {

// The most body one mail carries (bytes, line breaks counted). An entry
// larger than this on its own still goes out whole, in a mail of its own.
inline constexpr std::size_t kMailPartLimit = 1000000;

struct MailPart {
    std::string body;  // "\r\n" line breaks
    // How many of the lines given to SplitIntoMails this mail carries.
    std::size_t lineCount = 0;
};

// `lines` cut before entry separators into mails of at most `limit` bytes
// of body each, `heading` above and `footer` below the lines of every one.
// Always at least one mail, even without lines.
std::vector<MailPart> SplitIntoMails(const std::vector<std::string>& heading,
                                     const std::vector<std::string>& lines,
                                     const std::vector<std::string>& footer,
                                     std::size_t limit = kMailPartLimit);

// Bytes of `lines` (or of lines [from, to)), each with its "\r\n".
std::size_t LinesSize(const std::vector<std::string>& lines);
std::size_t LinesSize(const std::vector<std::string>& lines, std::size_t from, std::size_t to);

// The end of the entry that starts at `from`: the next separator line after
// it, or the end of `lines`.
std::size_t EntryEnd(const std::vector<std::string>& lines, std::size_t from);

// The lines of a body text; its breaks may be "\r\n", "\n" or "\r". A final
// break ends the last line and doesn't start another.
std::vector<std::string> BodyLines(const std::string& body);

// The subject of mail `index` (from 0) of `count`: "(1/3)" added when there
// are several.
std::string PartSubject(const std::string& subject, std::size_t index, std::size_t count);

}  // namespace vellox
