/*
 * Cuts a list of report lines into mail bodies and counts their bytes the way they are sent.
 * SplitIntoMails walks the lines entry by entry: EntryEnd finds where an entry stops, LinesSize
 * weighs it, and a mail is closed before the entry that would overfill it. BodyLines goes the
 * other way, from a text to its lines. Nothing is kept between calls.
 */
#include "mail/MailParts.h"

#include <algorithm>

#include "mail/MailReport.h"

namespace vellox {

std::size_t LinesSize(const std::vector<std::string>& lines) {
    return LinesSize(lines, 0, lines.size());
}

std::size_t LinesSize(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::size_t size = 0;
    for (std::size_t i = from; i < to; ++i) size += lines[i].size() + 2;
    return size;
}

std::size_t EntryEnd(const std::vector<std::string>& lines, std::size_t from) {
    // Starting one past `from` keeps an entry's own separator from ending it at once; the clamp
    // below covers a `from` at or past the end.
    std::size_t next = from + 1;
    while (next < lines.size() && !OpensAttackEntry(lines[next])) ++next;
    return std::min(next, lines.size());
}

std::vector<std::string> BodyLines(const std::string& body) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            // A moved-from string has unspecified content, so it is emptied before the next line
            // is gathered.
            line.clear();
            open = false;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(std::move(line));
    return lines;
}

std::vector<MailPart> SplitIntoMails(const std::vector<std::string>& heading,
                                     const std::vector<std::string>& lines,
                                     const std::vector<std::string>& footer, std::size_t limit) {
    const std::size_t fixedSize = LinesSize(heading) + LinesSize(footer);
    std::vector<MailPart> parts;
    auto close = [&](std::size_t from, std::size_t to) {
        MailPart part;
        part.body.reserve(fixedSize + 64 * (to - from));
        for (const std::string& line : heading) part.body.append(line).append("\r\n");
        for (std::size_t i = from; i < to; ++i) part.body.append(lines[i]).append("\r\n");
        for (const std::string& line : footer) part.body.append(line).append("\r\n");
        part.lineCount = to - from;
        parts.push_back(std::move(part));
    };
    std::size_t partStart = 0;
    std::size_t size = fixedSize;
    for (std::size_t i = 0; i < lines.size();) {
        const std::size_t next = EntryEnd(lines, i);
        const std::size_t entrySize = LinesSize(lines, i, next);
        // With 200 fixed bytes, a limit of 1000 and entries of 500, 400 and 300, the second would
        // make 1100 and starts a new mail, which then holds 900 with the third. The first test
        // keeps an oversized entry from closing an empty mail ahead of it.
        if (i > partStart && size + entrySize > limit) {
            close(partStart, i);
            partStart = i;
            size = fixedSize;
        }
        size += entrySize;
        i = next;
    }
    // Closes the mail still open, so the line counts of all parts add up to the number of lines
    // given.
    close(partStart, lines.size());
    return parts;
}

std::string PartSubject(const std::string& subject, std::size_t index, std::size_t count) {
    if (count <= 1) return subject;
    return subject + " (" + std::to_string(index + 1) + "/" + std::to_string(count) + ")";
}

}  // namespace vellox
