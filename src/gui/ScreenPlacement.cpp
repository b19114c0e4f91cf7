#include "ScreenPlacement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ScreenPlacement {

void CentreOnScreen(QWidget& window, const QScreen* screen) {
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QPoint corner = area.center() - window.rect().center();
  corner.setX(std::max(corner.x(), area.left()));
  corner.setY(std::max(corner.y(), area.top()));
  window.move(corner);
}

}  // namespace ScreenPlacement
