// GuiDialogs: the desktop's side of the application dialogs. Messages go
// through the program's message dialog, folders are chosen with Qt's folder
// chooser, and files, folders and web addresses open with the desktop's
// default application through QDesktopServices.
//
// WizardDialogs packs these into the core's DialogService, so the core asks
// its questions without knowing about windows.
#pragma once

#include <QUrl>
#include <string>

#include "DialogService.h"
#include "Work.h"

namespace GuiDialogs {

// Information and warning with OK. With `showAgain` the dialog offers "don't
// show again": it appears only while *showAgain is true, and OK with the box
// ticked sets it to false (unticked: true).
void ShowInfo(const std::string& text, bool* showAgain = nullptr);
void ShowWarning(const std::string& text, bool* showAgain = nullptr);
// Error with OK; never skippable.
void ShowError(const std::string& text);
// Yes/No question. Closing the window counts as No; Failed when the dialog
// itself could not be shown.
DialogService::Answer AskYesNo(const std::string& text, DialogService::DefaultButton defaultButton);
// From inside a catch block: "[where]  " followed by the exception's text.
void ShowException(const std::string& where);

// Folder chooser titled `title`, starting at the nearest existing folder of
// `folder`. OK stores the chosen folder and returns true; Cancel false.
bool BrowseForFolder(const std::string& title, std::string& folder, bool allowNewFolder);

// Open a file, folder or web address with the desktop's default application
// through the core's shell opener (QDesktopServices once InstallDesktopOpener
// ran, xdg-open before); an empty target does nothing. False when nothing
// opened it.
bool OpenTarget(const std::string& target);
// Base and default extension for OpenWebPage ("tutorial" + "html").
void SetWebBase(const std::string& base, const std::string& defaultExt);
bool OpenWebPage(const std::string& page);
// Routes the core's shell opening (WinUtils::OpenTarget and friends) through
// QDesktopServices; WizardDialogs does it when it is made.
void InstallDesktopOpener();
// The address QDesktopServices is given: a path becomes a file address,
// anything with a scheme stays as it is.
QUrl TargetUrl(const std::string& target);

}  // namespace GuiDialogs

// The wizard's DialogService: every question and message as a window.
class WizardDialogs : public DialogService {
 public:
  WizardDialogs();
  void ShowInfo(const std::string& text, bool* showAgain = nullptr) override;
  void ShowWarning(const std::string& text, bool* showAgain = nullptr) override;
  void ShowError(const std::string& text) override;
  Answer AskYesNo(Question kind, const std::string& text, DefaultButton defaultButton) override;
  bool BrowseForFolder(const std::string& title, std::string& folder, bool allowNewFolder) override;
  void OpenTarget(const std::string& target) override;

  // The run's figures: with them the "Continue anyway?" question of a failed
  // file names the file and says whether it is still in the copy.
  void SetRunStats(const Work::QRunStats* stats) { runStats_ = stats; }
  // The question as shown for a failed file.
  static std::string FailedFileQuestion(const std::string& file, const std::string& question, bool copied);

 private:
  const Work::QRunStats* runStats_ = nullptr;
};
