// UpdateForm: the window that announces a newer release (TfrmUpdate).
//
// Shows what the update checker read: the one-line announcement and, when the
// update file named one, the downloaded description below it. The buttons
// open the download page or the "what's new" page with the desktop's default
// application; nothing the user chooses here is remembered.
#pragma once

#include <QDialog>
#include <QString>

#include "NetUpdate.h"

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

class TfrmUpdate : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 509;
  static constexpr int kClientHeight = 250;

  // The window keeps a reference to `checker`, which must outlive it.
  explicit TfrmUpdate(const NetUpdate::Net_Update& checker, QWidget* parent = nullptr);

  // "<name> <version> released on <date> is now available.", then a blank
  // line and the description when there is one.
  static QString AnnouncementText(const NetUpdate::Net_Update& checker);

  QGroupBox* GroupBox1 = nullptr;
  QPlainTextEdit* edText = nullptr;
  QPushButton* btnDownload = nullptr;
  QPushButton* btnWhatsNew = nullptr;
  QPushButton* btnNotInterested = nullptr;

 private:
  void DownloadClick_();
  void WhatsNewClick_();

  const NetUpdate::Net_Update& checker_;
};
