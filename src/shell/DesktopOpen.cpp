#include "shell/DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vellox {

int OpenWithDefaultHandler(const QString& target) {
    const QUrl url =
        QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target) : QUrl::fromUserInput(target);
    if (QDesktopServices::openUrl(url)) return kOpenSucceeded;
    // The desktop service refused: try the desktop's opener program directly,
    // with the target as one argument (never through a shell).
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return kOpenNoAssociation;
    return QProcess::startDetached(opener, {url.toString()}) ? kOpenSucceeded : kOpenNoAssociation;
}

DesktopOpener& CurrentDesktopOpener() {
    static DesktopOpener opener = OpenWithDefaultHandler;
    return opener;
}

}  // namespace vellox
