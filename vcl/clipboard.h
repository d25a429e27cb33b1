#pragma once

#include <string_view>

class QString;

namespace morvane::vcl {

enum class ClipboardKind {
  kPlain,
  // Also marks the text as a secret ("x-kde-passwordManagerHint" = "secret"), so clipboard
  // managers that honour the mark keep it out of their history.
  kSecret,
};

// Puts text on the clipboard as plain text; bytes are shown as the windows show them.
void SetClipboardText(std::string_view bytes, ClipboardKind kind = ClipboardKind::kPlain);
void SetClipboardText(const QString& text, ClipboardKind kind);

// Where the system has a selection clipboard (X11's primary selection, which Qt fills as text is
// selected with the mouse or keyboard), marks text that this program just put there as a secret.
void MarkOwnSelectionSecret();

}  // namespace morvane::vcl
