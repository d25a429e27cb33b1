#include "vcl/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "vcl/text.h"

namespace morvane::vcl {

void SetClipboardText(const QString& text, ClipboardKind kind) {
  auto* data = new QMimeData;
  data->setText(text);
  if (kind == ClipboardKind::kSecret) {
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  }
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

void SetClipboardText(std::string_view bytes, ClipboardKind kind) {
  SetClipboardText(ToDisplay(bytes), kind);
}

}  // namespace morvane::vcl
