#include "vcl/text.h"

#include <QStringDecoder>

namespace morvane::vcl {

QString ToDisplay(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString text = utf8.decode(view);
  if (!utf8.hasError())
    return text;
  return QString::fromLatin1(view);
}

std::string FromTyped(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      ++i;
    bytes.push_back(c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?');
  }
  return bytes;
}

}  // namespace morvane::vcl
