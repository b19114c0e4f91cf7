// ScreenPlacement: where the program's windows open. Every window starts
// centred on its screen; one larger than the screen keeps its top-left
// corner (and so its title bar) on it.
#pragma once

class QScreen;
class QWidget;

namespace ScreenPlacement {

// Moves `window` (already at its final size) to the centre of the available
// area of `screen`; does nothing without a screen.
void CentreOnScreen(QWidget& window, const QScreen* screen);

}  // namespace ScreenPlacement
