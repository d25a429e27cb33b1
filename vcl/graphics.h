#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace morvane::vcl {

// Renders an SVG drawn in flat colours as a size x size icon in those colours only: each pixel
// either fully transparent or exactly one of the "#rrggbb" colours the drawing names, so the
// small icon stays crisp and within the colours it was drawn in. A null image when the file
// cannot be read.
QImage RenderFlatIcon(const QString& svgPath, int size);

// A flat-coloured image as XPM source: a C array of that name, one character a colour, "None"
// for a transparent pixel. Null when the image has more colours than there are characters for.
QByteArray FlatIconXpm(const QImage& icon, const QByteArray& name);

}  // namespace morvane::vcl
