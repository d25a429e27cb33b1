// Build tool: renders the program's SVG icon in its flat colours at the given size, as XPM
// source, a C array of the given name that the program compiles in.
//   render_icon SVG XPM SIZE NAME
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "vcl/graphics.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: render_icon SVG XPM SIZE NAME\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  const QImage icon =
      morvane::vcl::RenderFlatIcon(QString::fromLocal8Bit(argv[1]), std::atoi(argv[3]));
  const QByteArray xpm = icon.isNull() ? QByteArray() : morvane::vcl::FlatIconXpm(icon, argv[4]);
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (xpm.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(xpm) != xpm.size() ||
      !out.flush()) {
    std::fprintf(stderr, "render_icon: cannot render %s into %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
