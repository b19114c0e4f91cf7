// TfrmMain: the wizard's main window. The banner on top, the six pages in a
// stack without tabs, and Help, Back and Next below. It owns the core
// records the pages edit (WizardModel) and the run, routes dropped folders
// and files to the active page, and keeps the start-up and closing steps in
// their order: the settings store is open while the pages read their
// settings and again while they write them.
#pragma once

#include <QColor>
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ColourRoles.h"
#include "DialogService.h"
#include "PageHandlers.h"
#include "Results.h"
#include "Work.h"
#include "WizardModel.h"

class Banner;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QMimeData;
class QPicButton;
class QPushButton;
class WizardPage;
class InputPage;
class DuplicatesPage;
class OptionsPage;
class OutputPage;
class ResultsPage;
class FinishPage;

class TfrmMain : public QWidget, private Work::WindowHooks {
  Q_OBJECT
 public:
  enum PageIndex { kPageInput = 0, kPageDuplicates, kPageOptions, kPageOutput, kPageResult, kPageEnd };
  static constexpr int kClientWidth = 728;
  static constexpr int kClientHeight = 575;

  // Ends the program after a message the user must see (settings store
  // unusable, program damaged). Tests replace it.
  using FatalHandler = std::function<void(const std::string& text)>;
  static void SetFatalHandler(FatalHandler handler);

  TfrmMain(DialogService& dialogs, Work::ProgressView& progress, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Navigation ----------------------------------------------------------------
  // The only way the active page changes; targets without a page are ignored.
  void GoToPage(int target);
  // Every page's Reset, then the first page.
  void ResetAll();
  int ActivePage() const { return active_; }
  int PageCount() const { return static_cast<int>(handlers_.size()); }
  // The title in its role's colour for the current palette.
  void SetBigTitle(const QString& text, ColourRoles::Role colour = ColourRoles::Role::Title);
  void SetQuickHelp(const QString& text);
  void SetBackEnabled(bool enabled);
  void SetNextEnabled(bool enabled);
  // The active page receives a dropped folder or file (when it takes drops).
  void DropPath(const std::string& path);
  // The folder named on the command line: dropped on the first page once the
  // window is on screen (at once when it is already shown).
  void OpenAtStart(const std::string& path);
  // The button Return presses on the active page: Start on the output page,
  // Next elsewhere.
  QPushButton* DefaultButton() const;
  // Sizes the window for its pages and font, within the screen's available
  // area: the minimum size never exceeds it, and what does not fit scrolls.
  void FitToScreen();
  // Grows the window by so many pixels, as far as the screen has room.
  void GrowTaller(int pixels);
  // The local path of the first item dropped ("" when it is no local file):
  // only that one counts.
  static std::string FirstDroppedPath(const QMimeData& data);

  // The run ----------------------------------------------------------------------
  // The Start button: runs the whole job with the progress display, then
  // shows the results page (finished) or stays (interrupted).
  void Work_Perform();
  RunPhase Phase() const { return run_.Phase(); }
  Work::QRun& Run() { return run_; }
  // Esc and the progress window's Stop button.
  void RequestPause() { run_.RequestPause(); }
  Results::QRunSummary Summary() const;

  WizardModel& Model() { return model_; }
  DialogService& Dialogs() { return dialogs_; }
  // The page title and quick help of the active page, as shown.
  QLabel* BigTitle() const { return labBigTitle_; }
  QLabel* QuickHelp() const { return labQuickHelp_; }
  QPicButton* BackButton() const { return btnBack_; }
  QPicButton* NextButton() const { return btnNext_; }
  QPicButton* HelpButton() const { return btnHelp_; }

  InputPage* Input() const { return input_; }
  DuplicatesPage* Duplicates() const { return duplicates_; }
  OptionsPage* Options() const { return options_; }
  OutputPage* Output() const { return output_; }
  ResultsPage* Result() const { return result_; }
  FinishPage* Finish() const { return finish_; }

  // Application became active again: the free-space line may be stale.
  void ApplicationActivated();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Work::WindowHooks
  void SetWindowEnabled(bool enabled) override;
  void HourglassCursor() override;
  void DefaultCursor() override;

  void RegisterPage(WizardPage* page, const std::function<bool(PageHandlers&)>& fill);
  void SetTabOrder();
  bool PressDefaultButton(QObject* watched, QEvent* event);
  QSize ScreenRoom() const;
  void KeepFocusUseful(QWidget* wanted);
  void OpenSettingsOrEnd();
  void ClosingSteps();
  void Fatal(const std::string& text);
  const PageHandlers* HandlersOf(int index) const;

  DialogService& dialogs_;
  WizardModel model_;
  Work::QRun run_;
  std::vector<PageHandlers> handlers_;
  int active_ = 0;
  bool closingStepsPending_ = true;
  bool firstShowDone_ = false;
  std::string startFolder_;
  int hourglassDepth_ = 0;

  Banner* imageTitle_ = nullptr;
  QStackedWidget* pageControl_ = nullptr;
  QScrollArea* pageScroll_ = nullptr;
  QHBoxLayout* buttonRow_ = nullptr;
  QLabel* labBigTitle_ = nullptr;
  QLabel* labQuickHelp_ = nullptr;
  QPicButton* btnHelp_ = nullptr;
  QPicButton* btnBack_ = nullptr;
  QPicButton* btnNext_ = nullptr;
  InputPage* input_ = nullptr;
  DuplicatesPage* duplicates_ = nullptr;
  OptionsPage* options_ = nullptr;
  OutputPage* output_ = nullptr;
  ResultsPage* result_ = nullptr;
  FinishPage* finish_ = nullptr;
};
