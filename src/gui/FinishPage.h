// FinishPage: the last page. Start over with another folder, visit the home
// page, report a problem, or leave.
#pragma once

#include "PageHandlers.h"
#include "WizardPage.h"

class TfrmMain;
class QPicButton;

class FinishPage : public WizardPage {
  Q_OBJECT
 public:
  explicit FinishPage(TfrmMain& main);
  bool Register(PageHandlers& handlers);

  QPicButton* StartAgainButton() const { return btnFinishStartAgain_; }
  QPicButton* HomePageButton() const { return btnFinishHomePage_; }
  QPicButton* ProblemButton() const { return btnFinishProblem_; }
  QPicButton* ExitButton() const { return btnFinishExit_; }

 private:
  TfrmMain& main_;
  QPicButton* btnFinishStartAgain_;
  QPicButton* btnFinishHomePage_;
  QPicButton* btnFinishProblem_;
  QPicButton* btnFinishExit_;
};
