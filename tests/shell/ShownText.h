#pragma once
// What Qt shows for a text: rich text when the widget is told so, or when
// it is left to guess and the text looks like markup. The tests hand in
// outside text that looks like markup and expect to see it as it is.
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextDocument>

namespace vellox::test {

// A host name as a hosts file or mDNS may give it.
inline const QString kMarkupHost = QStringLiteral("<font color=red size=7>ALERT</font>");

inline QString Rendered(const QString& text, Qt::TextFormat format) {
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Tooltips (tray, items, QToolTip) always guess.
inline QString ShownToolTip(const QString& tip) { return Rendered(tip, Qt::AutoText); }
inline QString Shown(const QLabel& label) { return Rendered(label.text(), label.textFormat()); }
inline QString Shown(const QMessageBox& box) { return Rendered(box.text(), box.textFormat()); }

}  // namespace vellox::test
