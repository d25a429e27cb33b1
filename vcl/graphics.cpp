/*
 * Draws an SVG icon at a square size and snaps each pixel to a colour written in the SVG's own
 * source, and writes such an image out as XPM source text with one character per colour.
 * RenderFlatIcon gives an empty image when the file cannot be read or parsed. FlatIconXpm gives an
 * empty array when the image has more colours than it has codes for.
 */
#include "vcl/graphics.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <limits>
#include <string_view>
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
  // Only six-digit hex colours are taken, each once and in the order met; a short form like "#abc"
  // is not matched, and an SVG with no match is returned as rendered.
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
      // Pixels under half coverage become fully transparent and the rest take a palette colour at
      // full opacity, so edges come out hard.
      if (qAlpha(pixel) < 128) {
        line[x] = 0;
        continue;
      }
      QRgb best = palette.front();
      // Squared RGB distance; on a tie the earlier palette colour wins, as only a strictly smaller
      // distance replaces it.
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

QByteArray FlatIconXpm(const QImage& icon, const QByteArray& name) {
  // Any printable character but the quote and the backslash, which C would need escaped; "."
  // stands for a transparent pixel.
  static constexpr std::string_view kCodes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "#$%&'()*+,-/:;<=>?@[]^_`{|}~ !";
  const QImage image = icon.convertToFormat(QImage::Format_ARGB32);
  std::vector<QRgb> colours;  // in the order met; colour i is written as kCodes[i]
  QByteArray rows;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    rows += '"';
    for (int x = 0; x < image.width(); ++x) {
      // Only fully transparent pixels become "."; a partly transparent one is written by its RGB
      // with the alpha dropped.
      if (qAlpha(line[x]) == 0) {
        rows += '.';
        continue;
      }
      const QRgb colour = line[x] & 0xFFFFFFu;
      auto at = std::find(colours.begin(), colours.end(), colour);
      if (at == colours.end()) {
        // "." is not among the codes, so a colour never clashes with the transparent pixel.
        if (colours.size() == kCodes.size())
          return {};
        at = colours.insert(at, colour);
      }
      rows += kCodes[static_cast<std::size_t>(at - colours.begin())];
    }
    rows += "\",\n";
  }

  QByteArray xpm = "/* XPM */\nstatic const char* const " + name + "[] = {\n";
  xpm += '"' + QByteArray::number(image.width()) + ' ' + QByteArray::number(image.height()) + ' ' +
         QByteArray::number(colours.size() + 1) + " 1\",\n";
  xpm += "\". c None\",\n";
  for (std::size_t i = 0; i < colours.size(); ++i)
    xpm += '"' + QByteArray(1, kCodes[i]) + " c #" +
           QByteArray::number(colours[i], 16).rightJustified(6, '0') + "\",\n";
  xpm += rows;
  xpm += "};\n";
  return xpm;
}

}  // namespace morvane::vcl
