#include "vcl/text.h"

#include <QStringDecoder>

#include "rtl/wipe.h"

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
  return text.toStdString();
}

void OverwriteText(const QString& text) {
  // Static text (a literal, or raw data) is no one's to overwrite, and holds no password.
  if (text.isEmpty() || !text.data_ptr().isMutable())
    return;
  rtl::Wipe(const_cast<QChar*>(text.constData()),
            static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

}  // namespace morvane::vcl
