#pragma once
// The program's pictures, addressed by their resource numbers.
#include <QIcon>
#include <QPalette>
#include <QPixmap>

namespace vellox {

// Registers the compiled-in resources; safe to call more than once.
void InitShellResources();

// Whether a picture with this number exists ("icon<n>" or "bitmap<n>").
bool HasIcon(int number);
// The icon numbered `number`; a null icon when there is none.
QIcon LoadIcon(int number);
// The bitmap numbered `number` at its drawn size (or `size` when given).
QPixmap LoadBitmap(int number, QSize size = QSize());
// Picture `index` (0 to 10) of the toolbar strip 102, 16 by 16
// device-independent pixels, on a light plate when the theme is dark.
QPixmap ToolbarPicture(int index);
// A theme whose window colour is dark.
bool IsDarkPalette(const QPalette& palette);

}  // namespace vellox
