#include "pages/PlainText.h"

#include <QTextDocument>

namespace vellox {

QString PlainToolTip(const QString& text) {
    // Text that does not look like markup is shown as it is already; turning
    // it into markup would only change how its white space wraps.
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace vellox
