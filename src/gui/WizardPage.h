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
  // Height beyond the page's minimum it would like to show all it holds
  // without scrolling (a list's rows); the window gives it when the screen
  // has room.
  virtual int PreferredExtraHeight() const { return 0; }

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
