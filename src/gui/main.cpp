// pressola: the desktop wizard. `pressola [FOLDER]` starts with FOLDER as
// the input folder, exactly as if it had been dropped on the first page
// (file managers' "Open with" pass a path or a file:// address).
#include <QApplication>
#include <QCoreApplication>
#include <QUrl>
#include <clocale>

#include "GuiDialogs.h"
#include "MainForm.h"

namespace {

// Lets the window's events run at the run's check points.
class EventsOnlyProgress : public Work::ProgressView {
 public:
  void ProcessEvents() override { QCoreApplication::processEvents(); }
};

std::string PathArgument(const QString& arg) {
  const QUrl url(arg);
  if (url.isLocalFile()) return url.toLocalFile().toStdString();
  return arg.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Thousands and decimal separators follow the user's locale.
  std::setlocale(LC_ALL, "");
  WizardDialogs dialogs;
  EventsOnlyProgress progress;
  TfrmMain window(dialogs, progress);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) window.DropPath(PathArgument(args.at(1)));
  window.show();
  return app.exec();
}
