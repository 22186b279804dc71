/*
 * Paints the tree's small pictures in code and hands them out by index. The first request with a
 * valid index draws the whole set into a static array, and later requests copy icons from it.
 * Pixmaps need a running QGuiApplication, so that first request must not come earlier.
 */
#include "pages/RegistryImages.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace vellox {

namespace {

constexpr int kSide = 16;

// Covers 8 by 8 pixels from (x, y), so cubes at (0, 7), (8, 7) and (4, 0) fit the 16 pixel square.
void DrawCube(QPainter& p, int x, int y, const QColor& face) {
    const QPolygon top({{x + 3, y}, {x + 7, y}, {x + 4, y + 3}, {x, y + 3}});
    p.setPen(QColor(0x30, 0x30, 0x60));
    p.setBrush(face.lighter(130));
    p.drawPolygon(top);
    p.setBrush(face);
    p.drawRect(x, y + 3, 4, 4);
    p.setBrush(face.darker(130));
    p.drawPolygon(QPolygon({{x + 4, y + 3}, {x + 7, y}, {x + 7, y + 4}, {x + 4, y + 7}}));
}

QPixmap Draw(int index) {
    QPixmap pixmap(kSide, kSide);
    // A new pixmap's contents are undefined, so without this the unpainted parts would show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (index) {
        case 1:  // three registry cubes
            DrawCube(p, 0, 7, QColor(0x40, 0x80, 0xd0));
            DrawCube(p, 8, 7, QColor(0xd0, 0x40, 0x40));
            DrawCube(p, 4, 0, QColor(0x40, 0xb0, 0x50));
            break;
        case 2: {  // a string value: "ab" in a red box
            p.setPen(QColor(0x90, 0x20, 0x20));
            p.setBrush(Qt::white);
            // The outline adds a pixel to each dimension: 15 by 11 paints 16 by 12, the rectangle
            // the text is centred in.
            p.drawRect(0, 2, 15, 11);
            QFont font = p.font();
            font.setPixelSize(10);
            font.setBold(true);
            p.setFont(font);
            p.setPen(QColor(0xc0, 0x20, 0x20));
            p.drawText(QRect(0, 2, 16, 12), Qt::AlignCenter, QStringLiteral("ab"));
            break;
        }
        case 3:  // a text file with a folded corner and lines
            p.setPen(QColor(0x40, 0x40, 0x40));
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygon({{2, 0}, {10, 0}, {13, 3}, {13, 15}, {2, 15}}));
            p.drawPolyline(QPolygon({{10, 0}, {10, 3}, {13, 3}}));
            p.setPen(QColor(0x50, 0x70, 0xb0));
            for (int y = 5; y <= 13; y += 2) p.drawLine(4, y, 11, y);
            break;
        default:  // the placeholder's picture is empty
            break;
    }
    return pixmap;
}

}  // namespace

QIcon RegistryImage(int index) {
    // An index such as -1 yields a null icon, unlike 0, which yields a fully transparent picture.
    if (index < 0 || index >= kRegistryImageCount) return {};
    static const std::array<QIcon, kRegistryImageCount> images = [] {
        std::array<QIcon, kRegistryImageCount> list;
        for (int i = 0; i < kRegistryImageCount; ++i) list[i] = QIcon(Draw(i));
        return list;
    }();
    return images[index];
}

}  // namespace vellox
