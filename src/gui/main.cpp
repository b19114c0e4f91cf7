// pressola: the desktop wizard. `pressola [FOLDER]` starts with FOLDER as
// the input folder, exactly as if it had been dropped on the first page
// (file managers' "Open with" pass a path or a file:// address).
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QUrl>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "FileWrite.h"
#include "GuiDialogs.h"
#include "MainForm.h"
#include "ProgressForm.h"
#include "WizardArguments.h"

namespace {

std::string PathArgument(const QString& arg) {
  const QUrl url(arg);
  if (url.isLocalFile()) return url.toLocalFile().toStdString();
  return arg.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version need no display.
  switch (WizardArguments::InfoRequestOf(std::vector<std::string>(argv, argv + argc))) {
    case WizardArguments::InfoRequest::Help:
      std::fputs(WizardArguments::UsageText().c_str(), stdout);
      return 0;
    case WizardArguments::InfoRequest::Version:
      std::fputs(WizardArguments::VersionText().c_str(), stdout);
      return 0;
    case WizardArguments::InfoRequest::None:
      break;
  }
  // Ended by a signal (a closed terminal, Ctrl-C, a shutdown), the wizard
  // removes the file it is writing, as pressola-cli does.
  WinUtils::EndOnSignals();
  QApplication app(argc, argv);
  // Ties the windows to pressola.desktop, and so to the menu entry's icon.
  QGuiApplication::setDesktopFileName("pressola");
  QApplication::setWindowIcon(QIcon::fromTheme("pressola"));
  // Thousands and decimal separators follow the user's locale.
  std::setlocale(LC_ALL, "");
  WizardDialogs dialogs;
  TfrmProgress progress;
  TfrmMain window(dialogs, progress);
  // Stop in the progress window asks the run to pause, as Esc does.
  progress.SetPauseCallback([&window] { window.RequestPause(); });
  // A failed file's question names the file and says whether it was copied.
  dialogs.SetRunStats(&window.Run().Stats());
  const QStringList args = QCoreApplication::arguments();
  // The folder is scanned once the window is on screen.
  if (args.size() > 1) window.OpenAtStart(PathArgument(args.at(1)));
  window.show();
  return app.exec();
}
