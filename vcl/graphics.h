#pragma once

#include <QImage>
#include <QString>

namespace morvane::vcl {

// Renders an SVG drawn in flat colours as a size x size icon in those colours only: each pixel
// either fully transparent or exactly one of the "#rrggbb" colours the drawing names, so the
// small icon stays crisp and within the colours it was drawn in. A null image when the file
// cannot be read.
QImage RenderFlatIcon(const QString& svgPath, int size);

}  // namespace morvane::vcl
