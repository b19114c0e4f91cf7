// pressola-screenshots: renders the program's windows into PNG files.
//
//   pressola-screenshots [--out DIR] [--suffix TEXT] [--list] [NAME...]
//
// Without names every registered shot is taken. Each window is shown on the
// current display, given a moment to lay itself out and paint, and rendered
// with QWidget::grab, so the picture is the window's client area at the
// display's scale (QT_SCALE_FACTOR=2 gives pictures twice as large).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <cstdio>
#include <set>
#include <string>

#include "ShotRegistry.h"

namespace {

void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: pressola-screenshots [--out DIR] [--suffix TEXT] [--list] [NAME...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pressola");
  QApplication::setApplicationDisplayName("Pressola");

  QString outDir = QStringLiteral("docs/screenshots");
  QString suffix;
  bool list = false;
  std::set<std::string> wanted;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--out") && i + 1 < args.size())
      outDir = args[++i];
    else if (a == QLatin1String("--suffix") && i + 1 < args.size())
      suffix = args[++i];
    else if (a == QLatin1String("--list"))
      list = true;
    else if (a.startsWith(QLatin1String("--")))
      return Usage();
    else
      wanted.insert(a.toStdString());
  }

  const std::vector<Screenshots::Shot> shots = Screenshots::All();
  if (list) {
    for (const auto& shot : shots) std::printf("%s\n", shot.name.c_str());
    return 0;
  }
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "pressola-screenshots: cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  int failures = 0, taken = 0;
  for (const auto& shot : shots) {
    if (!wanted.empty() && !wanted.count(shot.name)) continue;
    std::unique_ptr<QWidget> window = shot.make();
    if (!window) {
      std::fprintf(stderr, "pressola-screenshots: %s made no window\n", shot.name.c_str());
      ++failures;
      continue;
    }
    if (!window->isVisible()) window->show();
    window->raise();
    if (!window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) window->activateWindow();
    Settle(400);
    const QString file = QDir(outDir).filePath(QString::fromStdString(shot.name) + suffix + ".png");
    if (!window->grab().save(file)) {
      std::fprintf(stderr, "pressola-screenshots: cannot write %s\n", qPrintable(file));
      ++failures;
    } else {
      std::printf("%s\n", qPrintable(file));
      ++taken;
    }
    window.reset();
    Settle(50);
  }
  for (const std::string& name : wanted) {
    bool known = false;
    for (const auto& shot : shots) known = known || shot.name == name;
    if (!known) {
      std::fprintf(stderr, "pressola-screenshots: no shot named %s\n", name.c_str());
      ++failures;
    }
  }
  return failures == 0 && taken > 0 ? 0 : 1;
}
