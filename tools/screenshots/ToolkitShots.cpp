// Shots of the toolkit's windows: the message dialog in its kinds, the popup
// note and the progress window.
#include <QApplication>
#include <QScreen>

#include "GuiDialogs.h"
#include "Hints.h"
#include "MessageDlg.h"
#include "ProgressForm.h"
#include "Results.h"
#include "RunOptions.h"
#include "ShotRegistry.h"
#include "TextFormat.h"

namespace {

// A message form as Execute would show it, with its component kept alive
// for as long as the form.
std::unique_ptr<QWidget> MessageShot(const QString& text, TMsgDlgType kind, int defaultButton,
                                     TMsgDlgButtons buttons, bool offerCheckBox = false) {
  // Allocated with new because the form takes it by reference; it is deleted only when the form is
  // destroyed.
  auto* dlg = new TMessageDlg;
  // Static, so the pointers handed to the dialog stay valid after this function returns; every
  // shot with a check box shares these two values.
  static bool show = true;
  static uint8_t answer = mbOK;
  // Only shots that ask for the check box give the dialog these pointers; all others leave them
  // unset.
  if (offerCheckBox) {
    dlg->SetShowFlag(&show);
    dlg->SetAnswer(&answer);
  }
  auto form = std::make_unique<TMessageForm>(*dlg, text, kind, defaultButton, buttons);
  // The lambda holds the raw pointer and deletes the dialog when the form goes, which in the
  // runner happens on its window.reset().
  QObject::connect(form.get(), &QObject::destroyed, [dlg] { delete dlg; });
  return form;
}

// Each element's initialiser calls Register during static initialisation, so every shot here is
// registered before main runs; the stored true values themselves are never read.
const bool registered[] = {
    Screenshots::Register("message-question",
                          [] {
                            return MessageShot("Optimization paused. Do you want to abort optimization?",
                                               TMsgDlgType::Confirmation, mbNo, {mbYes, mbNo});
                          }),
    Screenshots::Register("message-file-failed",
                          [] {
                            // The text is built by the same FailedFileQuestion call the wizard
                            // makes, so the shot shows the program's real wording.
                            const std::string text = WizardDialogs::FailedFileQuestion(
                                "/home/anna/Pictures/Holiday 2024/IMG_2041.JPG",
                                "Image data corrupted.\r\nContinue anyway?", true);
                            return MessageShot(QString::fromStdString(text), TMsgDlgType::Confirmation, mbNo,
                                               {mbYes, mbNo});
                          }),
    Screenshots::Register("message-error",
                          [] {
                            return MessageShot(
                                "[TfrmMain.Work_Perform]  Cannot open file: /home/anna/Pictures/Holiday "
                                "2024/IMG_0412.JPG",
                                TMsgDlgType::Error, mbOK, {mbOK});
                          }),
    Screenshots::Register("message-warning-checkbox",
                          [] {
                            return MessageShot(
                                "Pictures with 8 bits per pixel are usually drawings, icons or screenshots.\r\n"
                                "Converting them to JPEG can make them larger and blurred.",
                                TMsgDlgType::Warning, mbOK, {mbOK}, true);
                          }),
    Screenshots::Register("message-long",
                          [] {
                            QString text =
                                "File \"/home/anna/Pictures/Scans/2019/Family archive/Grandmother's letters/"
                                "letter-1962-05-14-page-3.tif\" failed: The file is damaged or uses a "
                                "compression this program cannot read.\r\nContinue anyway?\r\n\r\n";
                            // Appending the sentence three times makes a message long enough to
                            // show how the form wraps a paragraph.
                            for (int i = 0; i < 3; ++i)
                              text += "Every file that cannot be converted is copied unchanged, so the output "
                                      "folder stays a complete copy of the input folder. ";
                            // Unlike the other confirmations, Yes is the default button here.
                            return MessageShot(text, TMsgDlgType::Confirmation, mbYes, {mbYes, mbNo});
                          }),
    Screenshots::Register("message-long-path",
                          [] {
                            QString path = "[TfrmMain.Work_Perform]  Cannot open file: /media/anna/Backup";
                            // Six copies of a 43-character folder name give a path of more than
                            // 258 characters with no space to break at.
                            for (int i = 0; i < 6; ++i) path += "/2019_Summer_Holiday_Italy_Tuscany_Florence";
                            path += "/IMG_0412.JPG";
                            return MessageShot(path, TMsgDlgType::Error, mbOK, {mbOK});
                          }),
    Screenshots::Register("message-many-buttons",
                          [] {
                            // Six buttons, for the layout of a crowded button row.
                            return MessageShot("The file \"IMG_0412.jpg\" exists already. Replace it?",
                                               TMsgDlgType::Warning, mbNo,
                                               {mbYes, mbNo, mbCancel, mbNoToAll, mbYesToAll, mbHelp});
                          }),
    Screenshots::Register("progress",
                          [] {
                            // Open is called before the option line and figures are set.
                            auto form = std::make_unique<TfrmProgress>();
                            form->Open();
                            RunOptions::QRunOptions run;
                            run.qualityName = "High";
                            run.resizeEnabled = true;
                            run.sizeLimit = 8000000;
                            run.keepExif = true;
                            form->SetOptionsLine(RunOptions::OptionsLine(run));
                            // The texts the run makes from its figures.
                            const int64_t bytesIn = 306'800'000, bytesOut = 119'400'000;
                            form->Update(42, Results::GainText(bytesIn, bytesOut), 125.0, 171.0);
                            return std::unique_ptr<QWidget>(std::move(form));
                          }),
    Screenshots::Register("popup-note",
                          [] {
                            // ShowHintAt creates the note; wrapping CurrentHint in a unique_ptr
                            // hands it to the runner, which destroys it after the grab.
                            Hints::ShowHintAt(100, 100, "Please wait while checking for updates...");
                            return std::unique_ptr<QWidget>(Hints::CurrentHint());
                          }),
};

}  // namespace
