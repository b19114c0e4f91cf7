// pressola: the desktop wizard. `pressola [FOLDER]` starts with FOLDER as
// the input folder, as if it had been dropped on the first page.
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QDesktopServices>
#include <QUrl>
#include <clocale>

#include "InputPage.h"
#include "MainForm.h"

namespace {

// Stand-in until the wizard's own dialogs and progress window are wired in.
class PlainDialogs : public DialogService {
 public:
  void ShowInfo(const std::string& text, bool*) override {
    QMessageBox::information(nullptr, "Pressola", QString::fromStdString(text));
  }
  void ShowWarning(const std::string& text, bool*) override {
    QMessageBox::warning(nullptr, "Pressola", QString::fromStdString(text));
  }
  void ShowError(const std::string& text) override {
    QMessageBox::critical(nullptr, "Pressola", QString::fromStdString(text));
  }
  Answer AskYesNo(Question, const std::string& text, DefaultButton def) override {
    auto r = QMessageBox::question(nullptr, "Pressola", QString::fromStdString(text),
                                   QMessageBox::Yes | QMessageBox::No,
                                   def == DefaultButton::Yes ? QMessageBox::Yes : QMessageBox::No);
    return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
  bool BrowseForFolder(const std::string& title, std::string& folder, bool) override {
    QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title),
                                                       QString::fromStdString(folder));
    if (chosen.isEmpty()) return false;
    folder = chosen.toStdString();
    return true;
  }
  void OpenTarget(const std::string& target) override {
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(target)));
  }
};

class EventsOnlyProgress : public Work::ProgressView {
 public:
  void ProcessEvents() override { QCoreApplication::processEvents(); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "");
  PlainDialogs dialogs;
  EventsOnlyProgress progress;
  TfrmMain window(dialogs, progress);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) window.Input()->SetInputFolder(args.at(1).toStdString());
  window.show();
  return app.exec();
}
