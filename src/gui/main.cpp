// pressola: the desktop wizard.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pressola");
  return 0;
}
