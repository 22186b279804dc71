#include "shell/Resources.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <algorithm>

// The resource initialiser must be called from the global namespace.
static void InitVelloxResourceFile() { Q_INIT_RESOURCE(vellox); }

namespace vellox {

namespace {

QString IconPath(int number) { return QStringLiteral(":/vellox/icon%1.svg").arg(number); }
QString BitmapPath(int number) { return QStringLiteral(":/vellox/bitmap%1.svg").arg(number); }

// Drawn at `ratio` device pixels a pixel, so a picture stays sharp when scaled.
QPixmap Render(const QString& path, QSize size, qreal ratio = 1.0) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    if (!size.isValid()) size = renderer.defaultSize();
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

qreal ScreenRatio() {
    return std::max<qreal>(1.0, qApp != nullptr ? qApp->devicePixelRatio() : 1.0);
}

}  // namespace

void InitShellResources() {
    // A local static is initialised once, so repeated calls register nothing again.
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
    // Each size is drawn from the vector source, so small icons are not shrunk copies of large
    // ones.
    for (int side : {16, 22, 32, 48}) icon.addPixmap(Render(IconPath(number), QSize(side, side)));
    return icon;
}

QPixmap LoadBitmap(int number, QSize size) {
    InitShellResources();
    return Render(BitmapPath(number), size, ScreenRatio());
}

QPixmap ToolbarPicture(int index) {
    InitShellResources();
    // Drawn at the screen's pixel ratio, so the pictures stay sharp when scaled.
    const qreal ratio = ScreenRatio();
    static QPixmap strip;
    static qreal stripRatio = 0;
    if (stripRatio != ratio) {
        const QSvgRenderer renderer(QStringLiteral(":/vellox/toolbar102.svg"));
        strip = Render(QStringLiteral(":/vellox/toolbar102.svg"), renderer.defaultSize() * ratio);
        stripRatio = ratio;
    }
    const int side = qRound(16 * ratio);
    QPixmap picture = strip.copy(index * side, 0, side, side);
    picture.setDevicePixelRatio(ratio);
    if (!IsDarkPalette(QGuiApplication::palette())) return picture;
    // On a dark theme the black outlines would vanish: a light plate behind them.
    QPixmap plated(picture.size());
    plated.setDevicePixelRatio(ratio);
    plated.fill(Qt::transparent);
    QPainter painter(&plated);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 236, 236));
    painter.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    painter.drawPixmap(0, 0, picture);
    painter.end();
    return plated;
}

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace vellox
