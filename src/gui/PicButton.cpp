// QPicButton: the icon goes right by laying the button out right to left;
// the caption itself is unaffected, its mnemonic included.
#include "PicButton.h"

#include <QApplication>
#include <QStyle>

QPicButton::QPicButton(const QString& caption, const QIcon& icon, IconSide side, QWidget* parent)
    : QPushButton(caption, parent) {
  setIcon(icon);
  if (side == IconSide::Right) setLayoutDirection(Qt::RightToLeft);
}

QIcon QPicButton::ThemeIcon(const char* themeName, int standardPixmap) {
  QIcon fallback = QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardPixmap));
  return QIcon::fromTheme(QString::fromLatin1(themeName), fallback);
}
