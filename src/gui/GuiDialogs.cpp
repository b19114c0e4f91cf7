/*
 * Turns the core's dialog requests into windows: the GuiDialogs functions wrap the program's
 * message dialog, Qt's folder chooser and QDesktopServices, and WizardDialogs forwards each
 * DialogService call to them. Opening a target goes through WinUtils, whose shell handler
 * InstallDesktopOpener replaces with OpenWithDesktop, which builds the address with TargetUrl.
 * Making a WizardDialogs installs that handler. A failed-file question is reworded with the file's
 * name once SetRunStats has supplied the run's figures.
 */
#include "GuiDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <exception>

#include "MessageDlg.h"
#include "Shell.h"
#include "WinUtils.h"

namespace GuiDialogs {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// OK-only message; with a flag it can be silenced (the stored answer is OK).
void ShowOkMessage(const std::string& text, TMsgDlgType kind, bool* showAgain) {
  // Without showAgain the dialog gets neither flag nor answer slot. With it, the dialog also gets
  // a local answer preset to mbOK.
  TMessageDlg dlg;
  uint8_t answer = mbOK;
  if (showAgain) {
    dlg.SetShowFlag(showAgain);
    dlg.SetAnswer(&answer);
  }
  dlg.Execute(FromUtf8(text), kind, mbOK, {mbOK});
}

bool OpenWithDesktop(const std::string& target) {
  // An empty target is refused here, before QDesktopServices sees it.
  if (target.empty()) return false;
  return QDesktopServices::openUrl(TargetUrl(target));
}

}  // namespace

void ShowInfo(const std::string& text, bool* showAgain) {
  ShowOkMessage(text, TMsgDlgType::Information, showAgain);
}

void ShowWarning(const std::string& text, bool* showAgain) {
  ShowOkMessage(text, TMsgDlgType::Warning, showAgain);
}

void ShowError(const std::string& text) { ShowOkMessage(text, TMsgDlgType::Error, nullptr); }

DialogService::Answer AskYesNo(const std::string& text, DialogService::DefaultButton defaultButton) {
  // Any std::exception from building or running the dialog is reported as Failed rather than No.
  try {
    TMessageDlg dlg;
    const int def = defaultButton == DialogService::DefaultButton::Yes ? mbYes : mbNo;
    const uint8_t result = dlg.Execute(FromUtf8(text), TMsgDlgType::Confirmation, def, {mbYes, mbNo});
    return result == mbYes ? DialogService::Answer::Yes : DialogService::Answer::No;
  } catch (const std::exception&) {
    return DialogService::Answer::Failed;
  }
}

void ShowException(const std::string& where) {
  ShowError("[" + where + "]  " + WinUtils::CurrentExceptionText());
}

bool BrowseForFolder(const std::string& title, std::string& folder, bool allowNewFolder) {
  const std::string start = WinUtils::NormalizeFolder(folder);
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  // A read-only chooser has no button for making a folder.
  if (!allowNewFolder) options |= QFileDialog::ReadOnly;
  QWidget* parent = DialogParent();
  const CursorLift lift;
  const QString chosen = QFileDialog::getExistingDirectory(parent, FromUtf8(title), FromUtf8(start), options);
  // Even on Cancel, folder is overwritten with the normalized start. On OK it becomes the chosen
  // directory, as UTF-8.
  folder = start;
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

QUrl TargetUrl(const std::string& target) {
  const QString text = FromUtf8(target);
  // The cases are tried in order: text starting with / is a local path, so /tmp/a.jpg becomes a
  // file address; text that parses with a scheme is kept; anything else is left to
  // QUrl::fromUserInput.
  if (text.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(text);
  const QUrl url(text, QUrl::TolerantMode);
  if (url.isValid() && !url.scheme().isEmpty()) return url;
  return QUrl::fromUserInput(text);
}

void InstallDesktopOpener() { WinUtils::SetShellOpenHandler(OpenWithDesktop); }

bool OpenTarget(const std::string& target) { return WinUtils::OpenTarget(target); }

void SetWebBase(const std::string& base, const std::string& defaultExt) { WinUtils::SetWebBase(base, defaultExt); }

bool OpenWebPage(const std::string& page) { return WinUtils::OpenWebPage(page); }

}  // namespace GuiDialogs

WizardDialogs::WizardDialogs() { GuiDialogs::InstallDesktopOpener(); }

void WizardDialogs::ShowInfo(const std::string& text, bool* showAgain) { GuiDialogs::ShowInfo(text, showAgain); }

void WizardDialogs::ShowWarning(const std::string& text, bool* showAgain) {
  GuiDialogs::ShowWarning(text, showAgain);
}

void WizardDialogs::ShowError(const std::string& text) { GuiDialogs::ShowError(text); }

DialogService::Answer WizardDialogs::AskYesNo(Question kind, const std::string& text, DefaultButton defaultButton) {
  // Only a FileFailed question asked after SetRunStats is reworded; every other question goes out
  // as given.
  if (kind == Question::FileFailed && runStats_) {
    const std::string question =
        FailedFileQuestion(runStats_->currentInputPath, text, runStats_->currentCopiedAfterError);
    return GuiDialogs::AskYesNo(question, defaultButton);
  }
  return GuiDialogs::AskYesNo(text, defaultButton);
}

// Built from lines joined by CRLF: the quoted file (left out when file is empty), the failure
// text, "The file was copied unchanged." when copied is true, then the continue question.
std::string WizardDialogs::FailedFileQuestion(const std::string& file, const std::string& question, bool copied) {
  std::string text;
  if (!file.empty()) text = "Cannot optimize " + WinUtils::QuotePath(file) + ".\r\n";
  text += copied ? Work::EndSentence(Work::FailureText(question)) + "\r\nThe file was copied unchanged."
                 : Work::FailureText(question);
  return text + "\r\n" + Work::kContinueQuestion;
}

bool WizardDialogs::BrowseForFolder(const std::string& title, std::string& folder, bool allowNewFolder) {
  return GuiDialogs::BrowseForFolder(title, folder, allowNewFolder);
}

// The opener's boolean result is dropped.
void WizardDialogs::OpenTarget(const std::string& target) { GuiDialogs::OpenTarget(target); }
