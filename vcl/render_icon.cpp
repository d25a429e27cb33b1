// Build tool: renders the program's SVG icon as a flat-coloured PNG of the given size.
//   render_icon SVG PNG SIZE
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "vcl/graphics.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_icon SVG PNG SIZE\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  const QImage icon =
      morvane::vcl::RenderFlatIcon(QString::fromLocal8Bit(argv[1]), std::atoi(argv[3]));
  if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "render_icon: cannot render %s into %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
