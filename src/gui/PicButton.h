// QPicButton: a push button with a picture beside its caption, on the left
// or on the right (the wizard's Next button points forward).
#pragma once

#include <QIcon>
#include <QPushButton>

class QPicButton : public QPushButton {
  Q_OBJECT
 public:
  enum class IconSide { Left, Right };
  QPicButton(const QString& caption, const QIcon& icon, IconSide side, QWidget* parent = nullptr);
};
