/*
 * Text helpers for an edit box in which only "\r\n" counts as a line break; WithCrLfLineBreaks
 * brings other text into that form.
 */
#include "mail/EditBoxText.h"

namespace vellox {

std::size_t CountBoxLines(std::string_view box) {
    // An empty box has one line, and "a\r\n" has two.
    std::size_t lines = 1;
    for (std::size_t at = box.find("\r\n"); at != box.npos; at = box.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

void AppendLine(std::string_view text, std::string& box, std::size_t lineLimit) {
    // With limit 3, "a\r\nb\r\n" already counts 3, so "a" goes before the new line is added.
    // Limits 0 and 1 switch trimming off; above that, a full box always contains a break to find.
    while (lineLimit > 1 && CountBoxLines(box) >= lineLimit) {
        box.erase(0, box.find("\r\n") + 2);
    }
    box.append(text);
    box.append("\r\n");
}

std::string WithCrLfLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            result += "\r\n";
            // Takes "\r\n" as one break; "\n\r" becomes two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            result += c;
        }
    }
    return result;
}

std::string FillText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string result;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Once the arguments run out, "%s" is copied as it stands. Inserted text is not scanned
        // again.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' &&
            next != args.end()) {
            result.append(*next++);
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

}  // namespace vellox
