/*
 * Window placement helpers that each accept a null screen or window. One centres a window within a
 * screen's available area, one clamps a size to that area minus the frame, and one pumps events
 * until a window is exposed.
 */
#include "ScreenPlacement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ScreenPlacement {

void CentreOnScreen(QWidget& window, const QScreen* screen) {
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QPoint corner = area.center() - window.rect().center();
  // Keeps the top-left corner on the screen, e.g. a 1200-wide window on a 1000-wide area at x 0
  // gives -100, which is moved to 0.
  corner.setX(std::max(corner.x(), area.left()));
  corner.setY(std::max(corner.y(), area.top()));
  window.move(corner);
}

QSize CapToScreen(const QSize& wanted, const QScreen* screen, const QSize& frame) {
  if (!screen) return wanted;
  const QSize room = screen->availableGeometry().size() - frame;
  // expandedTo keeps the limit at least 1 x 1 when the frame is larger than the area.
  return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

void WaitUntilExposed(QWidget* window, int limitMs) {
  QElapsedTimer waited;
  waited.start();
  // Waits in 20 ms slices and gives up after limitMs.
  while (window && window->windowHandle() && !window->windowHandle()->isExposed() && waited.elapsed() < limitMs)
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  // One last pass lets the paint that follows exposure run.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace ScreenPlacement
