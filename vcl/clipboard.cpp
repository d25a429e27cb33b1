#include "vcl/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "vcl/text.h"

namespace morvane::vcl {
namespace {

const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");

void SetText(const QString& text, ClipboardKind kind, QClipboard::Mode mode) {
  auto* data = new QMimeData;
  data->setText(text);
  if (kind == ClipboardKind::kSecret)
    data->setData(kSecretHint, QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data, mode);  // the clipboard owns it
}

}  // namespace

void SetClipboardText(const QString& text, ClipboardKind kind) {
  SetText(text, kind, QClipboard::Clipboard);
}

void MarkOwnSelectionSecret() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || !clipboard->ownsSelection())
    return;
  const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
  if (data != nullptr && data->hasText() && !data->hasFormat(kSecretHint))
    SetText(data->text(), ClipboardKind::kSecret, QClipboard::Selection);
}

void SetClipboardText(std::string_view bytes, ClipboardKind kind) {
  SetClipboardText(ToDisplay(bytes), kind);
}

}  // namespace morvane::vcl
