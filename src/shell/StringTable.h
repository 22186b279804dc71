#pragma once
// The program's string table (resources/strings.txt), addressed by number.
#include <QString>

namespace vellox {

// The string numbered `id`; empty when there is none.
QString LoadString(int id);
// A command string's two parts: the status-line prompt (before the line
// break, or the whole string) and the tooltip (after it, at most 79 characters).
QString PromptPart(int id);
QString TipPart(int id);

}  // namespace vellox
