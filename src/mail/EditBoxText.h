#pragma once
// The text of a multi-line edit box that lines are appended to (the mail
// report's body and the mail dialog's status box). Lines end in "\r\n".
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "mail/MailTexts.h"

namespace vellox {

// Appends `text` and a line break at the end of `box`; when the box already
// counts `lineLimit` lines (the empty one after the last break counted) its
// first line goes first, so it shows at most lineLimit - 1 lines of text.
void AppendLine(std::string_view text, std::string& box,
                std::size_t lineLimit = mailtext::kBoxLineLimit);

// Lines of the box as an edit box counts them.
std::size_t CountBoxLines(std::string_view box);

// Every line break ("\n", "\r" or "\r\n") as "\r\n".
std::string WithCrLfLineBreaks(std::string_view text);

// `format` with each "%s" replaced by the next of `args`, in one pass.
std::string FillText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace vellox
