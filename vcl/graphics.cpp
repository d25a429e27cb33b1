#include "vcl/graphics.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <limits>
#include <vector>

namespace morvane::vcl {

QImage RenderFlatIcon(const QString& svgPath, int size) {
  QFile file(svgPath);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray source = file.readAll();
  QSvgRenderer renderer(source);
  if (!renderer.isValid())
    return {};

  std::vector<QRgb> palette;
  static const QRegularExpression colour(QStringLiteral("#([0-9a-fA-F]{6})\\b"));
  for (const auto& match : colour.globalMatch(QString::fromUtf8(source))) {
    const QRgb rgb = 0xFF000000u | match.captured(1).toUInt(nullptr, 16);
    if (std::find(palette.begin(), palette.end(), rgb) == palette.end())
      palette.push_back(rgb);
  }

  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  if (palette.empty())
    return image;

  for (int y = 0; y < size; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size; ++x) {
      const QRgb pixel = line[x];
      if (qAlpha(pixel) < 128) {
        line[x] = 0;
        continue;
      }
      QRgb best = palette.front();
      int bestDistance = std::numeric_limits<int>::max();
      for (const QRgb candidate : palette) {
        const int dr = qRed(pixel) - qRed(candidate);
        const int dg = qGreen(pixel) - qGreen(candidate);
        const int db = qBlue(pixel) - qBlue(candidate);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = candidate;
        }
      }
      line[x] = best;
    }
  }
  return image;
}

}  // namespace morvane::vcl
