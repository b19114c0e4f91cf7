// InputPage: the first page. Chooses the input folder (Browse, a drop or the
// command line), whether subfolders count, and shows what the scan found.
// The page edits the core's InputScan::QInputPage; the scan is the core's.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "PageHandlers.h"
#include "WizardPage.h"

class TfrmMain;

class InputPage : public WizardPage {
  Q_OBJECT
 public:
  explicit InputPage(TfrmMain& main);
  bool Register(PageHandlers& handlers);

  // Sets the folder and scans it (also for a drop and the command line).
  void SetInputFolder(const std::string& path);
  // Scans again (the Rescan button, the subfolder box, Mark Auto).
  void Rescan();
  // The run's results page explores the input folder the same way.
  void ExploreInput();

  QLineEdit* FolderEdit() const { return edInputFolder_; }
  QCheckBox* IncludeSubfolders() const { return chkInputIncludeSubs_; }
  QLabel* Status() const { return labInputStatus_; }
  QPushButton* BrowseButton() const { return btnInputBrowse_; }
  QPushButton* RescanButton() const { return btnInputRescan_; }
  QPushButton* ExploreButton() const { return btnInputExplore_; }

 private:
  void ShowFolder();
  void ShowStatus(const std::string& text);
  void Browse();
  void Enter();

  TfrmMain& main_;
  QLineEdit* edInputFolder_;
  QPushButton* btnInputBrowse_;
  QCheckBox* chkInputIncludeSubs_;
  QLabel* labInputStatus_;
  QPushButton* btnInputRescan_;
  QPushButton* btnInputExplore_;
};
