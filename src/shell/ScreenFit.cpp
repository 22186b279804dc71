#include "shell/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vellox {

namespace {

// Set once a window has been fitted with the frame the window manager drew.
constexpr char kFramedFit[] = "velloxFramedFit";

bool IsFitted(const QWidget& widget) {
    const Qt::WindowType type = widget.windowType();
    return widget.isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

}  // namespace

QRect FitFrame(const QRect& frame, const QRect& available) {
    if (!available.isValid()) return frame;
    const QSize size = frame.size().boundedTo(available.size());
    const int x = std::clamp(frame.x(), available.left(),
                             available.left() + available.width() - size.width());
    const int y = std::clamp(frame.y(), available.top(),
                             available.top() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

void FitToScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QMargins margins = FrameMargins(window);
    // Not framed yet: room for a title bar and thin borders.
    if (margins.isNull()) margins = QMargins(2, window.fontMetrics().height() + 12, 2, 2);
    const QRect inner = window.geometry();
    const QRect frame = inner.marginsAdded(margins);
    const QRect fitted = FitFrame(frame, screen->availableGeometry());
    if (fitted == frame) return;
    const QSize client = fitted.marginsRemoved(margins).size();
    if (window.minimumWidth() > client.width() || window.minimumHeight() > client.height()) {
        window.setMinimumSize(window.minimumSize().boundedTo(client));
    }
    window.resize(client);
    window.move(fitted.topLeft());  // a top-level's position is that of its frame
}

bool ScreenFitFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !IsFitted(*widget)) return false;
    if (type == QEvent::Show) {
        FitToScreen(*widget);
    } else if (!widget->property(kFramedFit).toBool() && !FrameMargins(*widget).isNull()) {
        widget->setProperty(kFramedFit, true);
        FitToScreen(*widget);
    }
    return false;
}

}  // namespace vellox
