#pragma once

#include <functional>
#include <string>

#include <QString>

#include "vcl/clipboard.h"
#include "vcl/controls.h"

namespace morvane::vcl {

class TUpDown;

// A single-line edit field. Its text is UTF-8: what the user typed reads back as the characters
// shown, and a text set by program reads back byte for byte while the user has not changed it.
// Focus given by program (SetFocus) or by Tab selects the whole text, a mouse click does not; the
// selection shows only while the field has the focus. OnClick comes when the left button is
// released inside the field.
class TEdit : public TControl {
 public:
  explicit TEdit(TForm& form);
  ~TEdit() override;

  void SetText(const std::string& text);
  std::string Text() const;
  // Whether the field is empty, without a copy of what it holds.
  bool IsEmpty() const;

  void SetFocus() override;
  void SelectAll();
  // Caret and selection, in characters from 0.
  int SelStart() const;
  void SetSelStart(int start);
  int SelLength() const;
  void SetSelLength(int length);
  // Deletes the selected text.
  void ClearSelection();
  void Clear();
  // Puts the selected text on the clipboard as plain text; nothing happens without a selection.
  void CopyToClipboard(ClipboardKind kind = ClipboardKind::kPlain);

  void SetReadOnly(bool readOnly);
  // The button-face colour as background, as read-only information fields have it.
  void SetButtonFaceColor();

  std::function<void()> OnClick;

 private:
  friend class TUpDown;
  friend class EditWidget;
  // Overwrites what the field holds, and the copies of its text held in held_.
  void OverwriteHeld();

  std::string setBytes_;
  // The field's text and the copy Qt lays out for the screen, as last set: held, so that Qt's
  // replacing either (it lays the text out anew when a style or font changes) does not give
  // their memory back before it is overwritten.
  QString held_[2];
  TUpDown* upDown_ = nullptr;
};

// Up and down arrows bound to the edit field on their left: an arrow, or the Up or Down key in
// the field, steps the number the field shows by one within Min .. Max (no wrap) and writes it
// back as plain decimal digits. A number outside Min .. Max is first brought to the nearest limit
// (so it takes one press to get back in range); a field that holds no whole number steps from
// Position, the last value the arrows wrote or were set to. Typing is not limited: what the field
// holds is checked only where it is read. Never a tab stop.
class TUpDown : public TControl {
 public:
  explicit TUpDown(TForm& form);

  void Associate(TEdit& edit);
  // Names the arrows too: "<name> up" and "<name> down".
  void SetAccessibleName(const std::string& name) override;
  void SetMin(int min);
  void SetMax(int max);
  // Sets the position and writes it into the field.
  void SetPosition(int position);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }

  // One step up (+1) or down (-1), as an arrow does.
  void Step(int direction);

 private:
  TEdit* edit_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

}  // namespace morvane::vcl
