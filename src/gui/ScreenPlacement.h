// ScreenPlacement: where the program's windows open and how large they may
// be. Every window starts centred on its screen; one larger than the screen
// keeps its top-left corner (and so its title bar) on it. No window asks for
// more room than the screen's available area.
#pragma once

#include <QSize>

class QScreen;
class QWidget;

namespace ScreenPlacement {

// Moves `window` (already at its final size) to the centre of the available
// area of `screen`; does nothing without a screen.
void CentreOnScreen(QWidget& window, const QScreen* screen);

// `wanted` cut to what fits the available area of `screen` with the window
// frame `frame` (the frame's extra width and height; empty before the
// window manager has framed the window). Unchanged without a screen.
QSize CapToScreen(const QSize& wanted, const QScreen* screen, const QSize& frame = QSize(0, 0));

// Lets events run (user input excluded) until `window` is on screen and has
// painted, for at most `limitMs` milliseconds.
void WaitUntilExposed(QWidget* window, int limitMs = 1000);

}  // namespace ScreenPlacement
