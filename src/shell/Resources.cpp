#include "shell/Resources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The resource initialiser must be called from the global namespace.
static void InitVelloxResourceFile() { Q_INIT_RESOURCE(vellox); }

namespace vellox {

namespace {

QString IconPath(int number) { return QStringLiteral(":/vellox/icon%1.svg").arg(number); }
QString BitmapPath(int number) { return QStringLiteral(":/vellox/bitmap%1.svg").arg(number); }

QPixmap Render(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    if (!size.isValid()) size = renderer.defaultSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

void InitShellResources() {
    static const bool done = (InitVelloxResourceFile(), true);
    (void)done;
}

bool HasIcon(int number) {
    InitShellResources();
    return QFile::exists(IconPath(number));
}

QIcon LoadIcon(int number) {
    if (!HasIcon(number)) return {};
    QIcon icon;
    for (int side : {16, 22, 32, 48}) icon.addPixmap(Render(IconPath(number), QSize(side, side)));
    return icon;
}

QPixmap LoadBitmap(int number, QSize size) {
    InitShellResources();
    return Render(BitmapPath(number), size);
}

QPixmap ToolbarPicture(int index) {
    InitShellResources();
    static const QPixmap strip = Render(QStringLiteral(":/vellox/toolbar102.svg"), QSize());
    return strip.copy(index * 16, 0, 16, 16);
}

}  // namespace vellox
