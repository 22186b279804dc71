#pragma once
// Keeps windows on the screen: a window that would reach beyond the screen's
// available area (a size stored on a larger screen, a larger scale factor,
// a dialog taller than a small screen) is made smaller and moved onto it.
#include <QObject>
#include <QRect>

class QWidget;

namespace vellox {

// The frame rectangle for a window whose frame would be `frame`: no larger
// than `available` and wholly inside it, moved as little as it can be.
QRect FitFrame(const QRect& frame, const QRect& available);

// Fits a top-level window into the available area of its screen. The frame
// is taken from the window manager where it has drawn one, else room is
// left for a title bar. A minimum size that cannot fit is lowered to what
// fits.
void FitToScreen(QWidget& window);
// True while FitToScreen resizes `window`: a size the screen forced, which a
// window that remembers its size does not take for the user's.
bool BeingFitted(const QWidget& window);

// Installed on the application: every window and dialog is fitted when it is
// shown, and once more when the window manager has put its frame around it.
class ScreenFitFilter : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vellox
