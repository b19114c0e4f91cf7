// WizardPage: what every page of the wizard shares: its decorative picture
// at the top left, the slot beside it that receives the window's page title
// and quick-help line while the page is active, and the body below.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include "PagePictures.h"

class WizardPage : public QWidget {
  Q_OBJECT
 public:
  explicit WizardPage(PagePictures::Kind picture, QWidget* parent = nullptr);

  // Where the main window puts the title and quick help of the active page.
  QVBoxLayout* TitleSlot() const { return titleSlot_; }
  void SetPicture(PagePictures::Kind picture);

 protected:
  QVBoxLayout* Body() const { return body_; }
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void RedrawPicture();

  PagePictures::Kind picture_;
  QLabel* pictureLabel_;
  QVBoxLayout* titleSlot_;
  QVBoxLayout* body_;
};
