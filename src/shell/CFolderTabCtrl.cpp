/*
 * Draws a row of overlapping tabs and reports the user's choice of one. LoadCaptions fills the tab
 * list and LayoutTabs gives each tab the rectangle and outline that painting and hit testing both
 * read. A click or key press goes through SelectTab and then emits Notify, while a direct call to
 * SelectTab changes the selection silently. Painting first asks PlanPaint which tabs fit the
 * current width, then draws the selected one last so that it covers its neighbours.
 */
#include "shell/CFolderTabCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "shell/Resources.h"

namespace vellox {

namespace {

int ScrollBarHeight() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

QFont TabFont(int weight) {
    QFont font(QStringLiteral("Verdana"));
    // The text follows the style's scroll bar thickness, 13 pixels for a bar of 16; the lower
    // bound of 1 is there because Qt rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, ScrollBarHeight() - 3));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// The outlines are black where the theme is light; on a dark theme black
// would vanish into the tabs, so they take the theme's text colour, and the
// shadow lies halfway between it and the tab face.
QColor OutlineColour(const QPalette& colours) {
    return IsDarkPalette(colours) ? colours.color(QPalette::WindowText) : QColor(Qt::black);
}

QColor ShadowColour(const QPalette& colours) {
    if (!IsDarkPalette(colours)) return colours.color(QPalette::Dark);
    const QColor line = colours.color(QPalette::WindowText);
    const QColor face = colours.color(QPalette::Button);
    // Averages each channel: a text value of 200 and a face value of 40 give 120.
    return QColor((line.red() + face.red()) / 2, (line.green() + face.green()) / 2,
                  (line.blue() + face.blue()) / 2);
}

}  // namespace

CFolderTabCtrl::CFolderTabCtrl(int id, QWidget* parent, unsigned style)
    : QWidget(parent), id_(id), style_(style), normalFont_(TabFont(400)), boldFont_(TabFont(600)) {
    setObjectName(QStringLiteral("tabs%1").arg(id));
    setFixedHeight(ScrollBarHeight());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    // Reachable with Tab, so the pages can be chosen without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Pages"));
}

void CFolderTabCtrl::LoadCaptions(const QString& captions) {
    // Splitting an empty string would still yield one empty caption, and so a blank tab. Captions
    // are added after the tabs already present; none are removed.
    if (captions.isEmpty()) return;
    for (const QString& caption : captions.split(QLatin1Char('\n'))) AddTab(caption);
    LayoutTabs();
}

// The new tab has an empty rectangle and outline until LayoutTabs runs, so it can be neither seen
// nor hit before that.
int CFolderTabCtrl::AddTab(const QString& caption) {
    tabs_.push_back({caption, {}, {}});
    return TabCount() - 1;
}

void CFolderTabCtrl::LayoutTabs() {
    const QFontMetrics metrics(normalFont_);
    const int height = ScrollBarHeight();
    int x = 0;
    for (Tab& tab : tabs_) {
        // The 20 extra pixels hold the slanted sides and the margins around the caption. A caption
        // 40 wide gives a tab of 60 with the outline (0,0), (8,h), (51,h), (59,0).
        const int width = metrics.horizontalAdvance(tab.caption) + 20;
        tab.rect = QRect(x, 0, width, height);
        const int right = x + width;  // one past the last column
        tab.outline = QPolygon(
            {QPoint(x, 0), QPoint(x + 8, height), QPoint(right - 9, height), QPoint(right - 1, 0)});
        desiredWidth_ = right;
        // The next tab starts 8 pixels inside this one, so that the slanted edges cross: after a
        // tab from 0 to 60 it starts at 52, and a second one of 60 makes the desired width 112.
        x += width - 8;
    }
    // The size hint depends on the desired width, so the parent layout has to be told as well as
    // the painter.
    updateGeometry();
    update();
}

int CFolderTabCtrl::SelectTab(int index) {
    if (index < 0 || index >= TabCount()) return -1;
    // Both the old and the new rectangle need repainting, since the old tab loses its bold face
    // and the new one gains it. The range check above also rules out an empty list, which makes
    // indexing with the old selection valid.
    update(tabs_[static_cast<std::size_t>(selected_)].rect);
    selected_ = index;
    update(tabs_[static_cast<std::size_t>(selected_)].rect);
    return index;
}

int CFolderTabCtrl::TabAt(QPoint point) const {
    // Tabs may run past the right edge of a narrow control; points out there belong to no tab.
    if (!rect().contains(point)) return -1;
    for (int i = 0; i < TabCount(); ++i) {
        if (tabs_[static_cast<std::size_t>(i)].outline.containsPoint(point, Qt::OddEvenFill)) {
            return i;
        }
    }
    return -1;
}

CFolderTabCtrl::PaintPlan CFolderTabCtrl::PlanPaint() const {
    PaintPlan plan;
    bool reachedSelected = false;
    for (int i = 0; i < TabCount(); ++i) {
        const Tab& tab = tabs_[static_cast<std::size_t>(i)];
        if (i == selected_) {
            reachedSelected = true;
        } else {
            plan.unselected.push_back(i);
        }
        // The first tab that crosses the right edge is still in the plan, but those after it are
        // not. With tabs of 60 at 0, 52 and 104 and a width of 100, the second ends at 112 and the
        // third is left out. With no tabs the selected one counts as not drawn.
        if (tab.rect.x() + tab.rect.width() > width()) break;
    }
    plan.selectedDrawn = reachedSelected;
    return plan;
}

QSize CFolderTabCtrl::sizeHint() const { return QSize(desiredWidth_, ScrollBarHeight()); }

void CFolderTabCtrl::DrawTab(QPainter& painter, const Tab& tab, bool selected) const {
    const QPalette& colours = palette();
    // Filled without a pen first, because the edges get different colours and the top edge must
    // stay open.
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? colours.color(QPalette::Base) : colours.color(QPalette::Button));
    painter.drawPolygon(tab.outline);
    painter.setBrush(Qt::NoBrush);

    // The lower corners and the top-right corner one pixel higher for the lines.
    const QPoint topLeft = tab.outline.point(0);
    // The outline's lower corners lie at y = height, one row below the last visible one, so the
    // line is moved up to be seen.
    const QPoint bottomLeft = tab.outline.point(1) - QPoint(0, 1);
    const QPoint bottomRight = tab.outline.point(2) - QPoint(0, 1);
    const QPoint topRight = tab.outline.point(3) - QPoint(0, 1);
    const QColor outline = OutlineColour(colours);
    const QColor shadow = ShadowColour(colours);
    painter.setPen(QPen(outline, 1));
    painter.drawLine(topLeft, bottomLeft);
    painter.setPen(QPen(shadow, 1));
    painter.drawLine(bottomLeft, bottomRight);
    painter.setPen(QPen(outline, 1));
    painter.drawLine(bottomRight, topRight);
    if (!selected) {
        painter.setPen(QPen(shadow, 1));
        painter.drawLine(bottomRight - QPoint(1, 0), topRight - QPoint(1, 0));
    }
    painter.setFont(selected ? boldFont_ : normalFont_);
    painter.setPen(selected ? colours.color(QPalette::Text) : colours.color(QPalette::ButtonText));
    painter.drawText(tab.rect.adjusted(10, 1, -10, -1), Qt::AlignCenter | Qt::TextSingleLine,
                     tab.caption);
    if (selected && hasFocus()) {
        // Where the keyboard is: a dotted frame around the chosen caption.
        painter.setPen(QPen(colours.color(QPalette::Text), 1, Qt::DotLine));
        painter.drawRect(tab.rect.adjusted(8, 2, -8, -3));
    }
}

void CFolderTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const PaintPlan plan = PlanPaint();
    for (int index : plan.unselected)
        DrawTab(painter, tabs_[static_cast<std::size_t>(index)], false);
    painter.setPen(QPen(OutlineColour(palette()), 1));
    const int right = width() - 1;
    const int bottom = height() - 1;
    // Also covers an empty tab list, where indexing with the selection below would be out of
    // range.
    if (!plan.selectedDrawn) {
        painter.drawLine(0, 0, right, 0);
        if (style_ & kFullBorder) painter.drawRect(0, 0, right, bottom);
        return;
    }
    const Tab& selected = tabs_[static_cast<std::size_t>(selected_)];
    DrawTab(painter, selected, true);
    painter.setPen(QPen(OutlineColour(palette()), 1));
    const int tabLeft = selected.rect.x();
    const int tabRight = selected.rect.x() + selected.rect.width() - 1;
    if (style_ & kFullBorder) {
        // Runs from the selected tab's right end around the control to its left end, leaving a gap
        // in the top line so that the tab joins the sheet above.
        painter.drawPolyline(QPolygon({QPoint(tabRight, 0), QPoint(right, 0), QPoint(right, bottom),
                                       QPoint(0, bottom), QPoint(0, 0), QPoint(tabLeft, 0)}));
    } else {
        painter.drawLine(tabRight, 0, right, 0);
        painter.drawLine(0, 0, tabLeft, 0);
    }
}

void CFolderTabCtrl::keyPressEvent(QKeyEvent* event) {
    int index = selected_;
    switch (event->key()) {
        case Qt::Key_Left:
            index = selected_ - 1;
            break;
        case Qt::Key_Right:
            index = selected_ + 1;
            break;
        case Qt::Key_Home:
            index = 0;
            break;
        case Qt::Key_End:
            index = TabCount() - 1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // The selection stops at the ends instead of wrapping round. End gives -1 when there are no
    // tabs, which is caught here too.
    if (index < 0 || index >= TabCount() || index == selected_) return;
    SelectTab(index);
    // Sent after the selection has changed, so a receiver that asks for SelectedTab gets the new
    // index.
    emit Notify(id_, 1, index);
}

void CFolderTabCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int index = TabAt(event->position().toPoint());
    // A press on the tab already chosen, or outside the outlines, sends no notification.
    if (index < 0 || index == selected_) return;
    SelectTab(index);
    emit Notify(id_, 1, index);
}

}  // namespace vellox
