/*
 * Turns a text resource of number, tab and text lines into a hash at the first LoadString call and
 * answers from memory afterwards. PromptPart and TipPart cut that string at its first line break.
 */
#include "shell/StringTable.h"

#include <QFile>
#include <QHash>

#include "shell/Resources.h"

namespace vellox {

namespace {

QHash<int, QString> ReadTable() {
    InitShellResources();
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/vellox/strings.txt"));
    if (!file.open(QIODevice::ReadOnly)) return table;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Skips a line with no tab (-1) or with nothing before it (0).
        if (tab <= 0) continue;
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (!ok) continue;
        QString text = line.mid(tab + 1);
        // A backslash and an n in the file become one real line break, the mark both part
        // functions search for.
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        // A number given twice keeps its last text.
        table.insert(id, text);
    }
    return table;
}

}  // namespace

QString LoadString(int id) {
    static const QHash<int, QString> table = ReadTable();
    return table.value(id);
}

QString PromptPart(int id) {
    const QString text = LoadString(id);
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    return lineBreak < 0 ? text : text.left(lineBreak);
}

QString TipPart(int id) {
    const QString text = LoadString(id);
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    return lineBreak < 0 ? QString() : text.mid(lineBreak + 1).left(79);
}

}  // namespace vellox
