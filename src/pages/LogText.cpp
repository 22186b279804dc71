#include "pages/LogText.h"

#include "mail/MailReport.h"

namespace vellox {

namespace {

// The text behind the first colon, without the one blank that follows it.
std::string AfterColon(const std::string& line) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    std::size_t start = colon + 1;
    if (start < line.size() && line[start] == ' ') ++start;
    return line.substr(start);
}

}  // namespace

std::string ExtractField(const std::string& line, int mode) {
    switch (mode) {
        case kExtractAfterColon:
            return AfterColon(line);
        case kExtractAddress: {
            std::string rest = AfterColon(line);
            return rest.substr(0, rest.find_first_of(" ("));
        }
        case kExtractInParens:
            // The same field the mail report takes its recipient's domain from.
            return AttackerHostName(line);
        default:
            return {};
    }
}

std::string JoinLinesForCopy(const std::vector<std::string>& lines) {
    std::string text;
    std::size_t taken = 0;
    for (const std::string& line : lines) {
        if (taken == kCopyLineLimit) break;
        // +2 for CR LF, +1 for the terminating NUL of the buffer.
        if (text.size() + line.size() + 2 + 1 > kCopyBufferBytes) break;
        text += line;
        text += "\r\n";
        ++taken;
    }
    return text;
}

}  // namespace vellox
