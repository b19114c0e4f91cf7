// DialogService: the questions and messages the application core puts to the
// user, as an interface. The wizard answers with message boxes and the folder
// chooser, the command line with flags and standard error, the tests with a
// scripted fake; the core never knows which.
#pragma once

#include <string>

class DialogService {
 public:
  enum class Answer { Yes = 0, No = 1, Failed = 3 };
  enum class DefaultButton { Yes, No };
  // What a Yes/No question is about, so that a front end can answer by kind
  // (the command line answers from its flags) instead of reading the text.
  enum class Question {
    NothingToOptimize,   // input page: no picture to optimize, go on anyway?
    CannotReadFile,      // duplicate search: a file cannot be read
    FileFailed,          // run: one file failed, continue anyway?
    InputFolderMissing,  // run: an input folder vanished, continue anyway?
    PauseRun,            // run: paused by Stop or Esc, abort?
    Other
  };

  virtual ~DialogService() = default;

  // Information and warning with an OK button. With `showAgain` the dialog
  // offers "don't show again": it is shown only while *showAgain is true and
  // sets it to false when the user ticks the box.
  virtual void ShowInfo(const std::string& text, bool* showAgain = nullptr) = 0;
  virtual void ShowWarning(const std::string& text, bool* showAgain = nullptr) = 0;
  virtual void ShowError(const std::string& text) = 0;
  // Yes/No question; closing the dialog counts as No.
  virtual Answer AskYesNo(Question kind, const std::string& text, DefaultButton defaultButton) = 0;
  // Folder chooser starting at `folder` (already normalized by the caller to an
  // existing folder). On OK stores the choice in `folder` and returns true.
  virtual bool BrowseForFolder(const std::string& title, std::string& folder, bool allowNewFolder) = 0;
  // Opens a file, folder or web address with the desktop's default handler;
  // failures are ignored.
  virtual void OpenTarget(const std::string& target) = 0;
};
