#pragma once
// Outside text (host names, file names, command lines, guard values) in
// places where Qt guesses rich text. Labels and message boxes are told
// Qt::PlainText; a tooltip has no such switch, so one that looks like markup
// is handed over as rich text that shows the plain text as it is.
#include <QString>

namespace vellox {

QString PlainToolTip(const QString& text);

}  // namespace vellox
