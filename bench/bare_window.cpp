// The yardstick for start-up: a bare Qt 6 window of the main window's size showing one label.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.setFixedSize(519, 214);
  QLabel label(QStringLiteral("Length"), &window);
  label.move(137, 18);
  window.show();
  return QApplication::exec();
}
