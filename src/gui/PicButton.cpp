// QPicButton: the icon goes right by laying the button out right to left;
// the caption itself is unaffected, its mnemonic included.
#include "PicButton.h"


QPicButton::QPicButton(const QString& caption, const QIcon& icon, IconSide side, QWidget* parent)
    : QPushButton(caption, parent) {
  setIcon(icon);
  if (side == IconSide::Right) setLayoutDirection(Qt::RightToLeft);
}
