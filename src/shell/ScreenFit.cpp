#include "shell/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace vellox {

namespace {

// Set once a window has been fitted with the frame the window manager drew.
constexpr char kFramedFit[] = "velloxFramedFit";
// Set while the fit resizes a window.
constexpr char kFitting[] = "velloxFitting";

// Windows and dialogs the window manager frames; not the tray icon's own
// window (frameless, embedded by the tray host), menus or tips.
bool IsFitted(const QWidget& widget) {
    const Qt::WindowType type = widget.windowType();
    const Qt::WindowFlags unframed =
        Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::X11BypassWindowManagerHint;
    return widget.isWindow() && (type == Qt::Window || type == Qt::Dialog) &&
           !(widget.windowFlags() & unframed);
}

QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

void FitFramed(QWidget& window) {
    if (window.property(kFramedFit).toBool() || FrameMargins(window).isNull()) return;
    window.setProperty(kFramedFit, true);
    FitToScreen(window);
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
    const bool framed = !margins.isNull();
    // Not framed yet: room for a title bar and thin borders.
    if (!framed) margins = QMargins(2, window.fontMetrics().height() + 12, 2, 2);
    const QRect inner = window.geometry();
    const QRect frame = inner.marginsAdded(margins);
    const QRect available = screen->availableGeometry();
    // Where the program has not placed a window, the window manager places
    // it once it maps it: only a size that cannot fit is this fit's business.
    if (!framed && !window.testAttribute(Qt::WA_Moved) &&
        available.size().expandedTo(frame.size()) == available.size()) {
        return;
    }
    const QRect fitted = FitFrame(frame, available);
    if (fitted == frame) return;
    const QRect client = fitted.marginsRemoved(margins);
    if (window.minimumWidth() > client.width() || window.minimumHeight() > client.height()) {
        window.setMinimumSize(window.minimumSize().boundedTo(client.size()));
    }
    window.setProperty(kFitting, true);
    window.resize(client.size());
    window.setProperty(kFitting, false);
    // A framed window is placed by its frame; one without a frame yet by its
    // inside, around which the window manager then puts the frame.
    window.move(framed ? fitted.topLeft() : client.topLeft());
}

bool BeingFitted(const QWidget& window) { return window.property(kFitting).toBool(); }

bool ScreenFitFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !IsFitted(*widget)) return false;
    if (type == QEvent::Show) {
        FitToScreen(*widget);
        // Some window managers frame a window without moving it, so no move
        // tells of the frame: look again a moment later.
        QPointer<QWidget> later(widget);
        QTimer::singleShot(300, widget, [later] {
            if (later != nullptr) FitFramed(*later);
        });
    } else {
        FitFramed(*widget);
    }
    return false;
}

}  // namespace vellox
