#include "vcl/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "vcl/text.h"

namespace morvane::vcl {
namespace {

const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");
const QString kPlainText = QStringLiteral("text/plain");

// What this program puts on a clipboard: plain text, and the secret mark where asked. The text
// is a copy of its own, overwritten when the clipboard lets it go (another program took the
// clipboard, or this one put something else there); a QMimeData would give it back as it is.
class TextData : public QMimeData {
 public:
  TextData(const QString& text, ClipboardKind kind)
      : text_(text.data(), text.size()), secret_(kind == ClipboardKind::kSecret) {}
  ~TextData() override { OverwriteText(text_); }
  TextData(const TextData&) = delete;
  TextData& operator=(const TextData&) = delete;

  bool hasFormat(const QString& mimeType) const override {
    return mimeType == kPlainText || (secret_ && mimeType == kSecretHint);
  }
  QStringList formats() const override {
    return secret_ ? QStringList{kPlainText, kSecretHint} : QStringList{kPlainText};
  }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType == kPlainText)
      return text_;
    if (secret_ && mimeType == kSecretHint)
      return QByteArrayLiteral("secret");
    return QMimeData::retrieveData(mimeType, type);
  }

 private:
  QString text_;
  bool secret_;
};

void SetText(const QString& text, ClipboardKind kind, QClipboard::Mode mode) {
  // The clipboard owns it.
  QGuiApplication::clipboard()->setMimeData(new TextData(text, kind), mode);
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
  if (data != nullptr && data->hasText() && !data->hasFormat(kSecretHint)) {
    // Qt's own data goes once replaced: its text is overwritten then, unless it is still the
    // field's own text (Qt shares a whole selection with the field).
    const QString text = data->text();
    SetText(text, ClipboardKind::kSecret, QClipboard::Selection);
    if (text.isDetached())
      OverwriteText(text);
  }
}

void SetClipboardText(std::string_view bytes, ClipboardKind kind) {
  const QString text = ToDisplay(bytes);
  SetClipboardText(text, kind);
  OverwriteText(text);
}

}  // namespace morvane::vcl
