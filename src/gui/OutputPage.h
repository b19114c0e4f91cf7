// OutputPage: the fourth page. Chooses the folder the optimized copy goes
// under, shows the free space there, and starts the run. The page edits the
// core's OutputChoice::QOutputPage; the rules are the core's.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "PageHandlers.h"
#include "WizardPage.h"

class TfrmMain;
class QPicButton;

class OutputPage : public WizardPage {
  Q_OBJECT
 public:
  explicit OutputPage(TfrmMain& main);
  bool Register(PageHandlers& handlers);

  void SetFolder(const std::string& path, bool validate);
  // The free-space line, with a warning when space is short and `warn`.
  void RefreshFreeSpace(bool warn);
  // Start caption, quick help, Back and Next by the run's phase.
  void UpdateButtons();
  void ExploreOutput();

  QLineEdit* FolderEdit() const { return edOutputFolder_; }
  QLabel* Status() const { return labOutputStatus_; }
  QPushButton* BrowseButton() const { return btnOutputBrowse_; }
  QPushButton* ExploreButton() const { return btnOutputExplore_; }
  QPicButton* StartButton() const { return btnOutputStart_; }

 private:
  void ShowFolder();

  TfrmMain& main_;
  QLineEdit* edOutputFolder_;
  QPushButton* btnOutputBrowse_;
  QLabel* labOutputStatus_;
  QPushButton* btnOutputExplore_;
  QPicButton* btnOutputStart_;
};
