// WizardPage: header (picture, title slot) above the page's own controls.
#include "WizardPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QWindow>

// The body is added with stretch 1, so any extra window height goes to the page's controls rather
// than the header. The picture label is fixed at PagePictures::kSize and aligned to the top.
WizardPage::WizardPage(PagePictures::Kind picture, QWidget* parent) : QWidget(parent), picture_(picture) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 9, 9, 6);
  auto* header = new QHBoxLayout;
  header->setSpacing(18);
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setFixedSize(PagePictures::kSize, PagePictures::kSize);
  header->addWidget(pictureLabel_, 0, Qt::AlignTop);
  titleSlot_ = new QVBoxLayout;
  titleSlot_->setSpacing(6);
  titleSlot_->addSpacing(20);
  titleSlot_->addStretch(1);
  header->addLayout(titleSlot_, 1);
  outer->addLayout(header);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(6, 0, 0, 0);
  outer->addLayout(body_, 1);
  // At construction there is usually no native window yet, so this first draw falls back to the
  // widget's own ratio; showEvent redraws once the screen is known.
  RedrawPicture();
}

void WizardPage::SetPicture(PagePictures::Kind picture) {
  picture_ = picture;
  RedrawPicture();
}

void WizardPage::showEvent(QShowEvent* event) {
  // The screen (and its scaling) is known only once the window exists.
  RedrawPicture();
  QWidget::showEvent(event);
}

void WizardPage::RedrawPicture() {
  // The ratio comes from the native window's screen when one exists, so the pixmap matches that
  // screen's scaling (for example 2.0 on a high-density display).
  qreal ratio = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio()
                                                     : devicePixelRatioF();
  pictureLabel_->setPixmap(PagePictures::Draw(picture_, ratio));
}

void WizardPage::changeEvent(QEvent* event) {
  // Moving the window to a screen with different scaling sends this event; redrawing keeps the
  // picture sharp at the new ratio.
  if (event->type() == QEvent::ScreenChangeInternal) RedrawPicture();
  QWidget::changeEvent(event);
}
