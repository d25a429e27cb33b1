#include "vcl/edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

#include "rtl/numbers.h"
#include "rtl/wipe.h"
#include "vcl/accessibility.h"
#include "vcl/application.h"
#include "vcl/busy.h"
#include "vcl/text.h"

namespace morvane::vcl {

class EditWidget : public QLineEdit, public AccessibleWidget {
 public:
  EditWidget(TEdit& edit, QWidget* parent) : QLineEdit(parent), edit_(edit) {
    ShowSelection(false);
    MarkSelectedTextSecret();
  }

  // Set up once the field's TEdit is whole: a change of the text may tell a screen reader, whose
  // questions (the spin value) go through the TEdit.
  void SetUp() {
    // Qt cuts text at 32767 characters by default; a field here holds whatever it is given.
    setMaxLength(std::numeric_limits<int>::max());
  }

  // A field bound to a spinner is a spin button to a screen reader, its number the value.
  QAccessibleInterface* MakeAccessible() override {
    const auto spin = [this]() -> std::optional<SpinValue> {
      const TUpDown* upDown = edit_.upDown_;
      if (upDown == nullptr)
        return std::nullopt;
      const auto number = rtl::TryStrToInt(edit_.Text());
      return SpinValue{upDown->Min(), upDown->Max(), number ? *number : upDown->Position()};
    };
    const auto setValue = [this](int value) {
      if (edit_.upDown_ != nullptr && edit_.upDown_->Enabled())
        edit_.upDown_->SetPosition(value);
    };
    return MakeLineEditAccessible(this, spin, setValue);
  }

  // The palette the field has while focused; unfocused, the selection is painted as text.
  void SetBasePalette(const QPalette& palette) {
    focusedPalette_ = palette;
    ShowSelection(hasFocus());
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    ShowSelection(true);
    switch (event->reason()) {
      case Qt::TabFocusReason:
      case Qt::BacktabFocusReason:
      case Qt::ShortcutFocusReason:
      case Qt::OtherFocusReason:
        selectAll();
        break;
      default:  // a mouse click places the caret; a window or popup coming back keeps it
        break;
    }
  }

  void focusOutEvent(QFocusEvent* event) override {
    // Qt drops the selection when the focus leaves; here it stays, only unseen, as the
    // program may still work on it.
    const int start = selectionStart();
    const int length = static_cast<int>(selectedText().size());
    QLineEdit::focusOutEvent(event);
    if (start >= 0 && length > 0)
      setSelection(start, length);
    ShowSelection(false);
  }

  // The field may hold a password: whatever leaves it for a clipboard is marked as a secret, by
  // the keys, the context menu, or a selection that Qt puts on the primary selection.
  void CopySecret() { edit_.CopyToClipboard(ClipboardKind::kSecret); }
  void CutSecret() {
    if (isReadOnly() || !hasSelectedText())
      return;
    CopySecret();
    del();
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = createStandardContextMenu();
    // Qt's menu names its entries in the field's own translation, followed by their shortcut.
    const auto is = [](const QAction* action, const QString& caption) {
      return action->text() == caption || action->text().startsWith(caption + u'\t');
    };
    for (QAction* action : menu->actions()) {
      if (is(action, QLineEdit::tr("&Copy"))) {
        action->disconnect(this);
        connect(action, &QAction::triggered, this, [this] { CopySecret(); });
      } else if (is(action, QLineEdit::tr("Cu&t"))) {
        action->disconnect(this);
        connect(action, &QAction::triggered, this, [this] { CutSecret(); });
      }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      Dispatch(edit_.OnClick);
    }
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
      event->accept();
      if (event->matches(QKeySequence::Copy))
        CopySecret();
      else
        CutSecret();
      return;
    }
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (arrow && edit_.upDown_ != nullptr) {
      event->accept();
      if (edit_.upDown_->Enabled())
        edit_.upDown_->Step(event->key() == Qt::Key_Up ? 1 : -1);
      return;
    }
    QLineEdit::keyPressEvent(event);
  }

 private:
  // Text selected in a field, which Qt puts on the primary selection itself, leaves marked as a
  // secret: once, for all fields, whenever the selection changes while a field has the focus.
  static void MarkSelectedTextSecret() {
    [[maybe_unused]] static const bool connected = [] {
      QClipboard* clipboard = QGuiApplication::clipboard();
      return static_cast<bool>(
          QObject::connect(clipboard, &QClipboard::selectionChanged, clipboard, [] {
            if (dynamic_cast<EditWidget*>(QApplication::focusWidget()) != nullptr)
              MarkOwnSelectionSecret();
          }));
    }();
  }

  void ShowSelection(bool show) {
    QPalette palette = focusedPalette_;
    if (!show) {
      for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, palette.color(group, QPalette::Base));
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
      }
    }
    setPalette(palette);
  }

  TEdit& edit_;
  QPalette focusedPalette_ = palette();
};

namespace {
EditWidget* LineOf(const TEdit& edit) {
  return static_cast<EditWidget*>(edit.Handle());
}
}  // namespace

// ---- TEdit

TEdit::TEdit(TForm& form) : TControl(new EditWidget(*this, ClientOf(form))) {
  LineOf(*this)->SetUp();
}

TEdit::~TEdit() {
  rtl::Wipe(setBytes_);
  for (QString& held : held_)
    OverwriteText(held);
}

void TEdit::OverwriteHeld() {
  const EditWidget* line = LineOf(*this);
  OverwriteText(line->displayText());
  OverwriteText(line->text());
  for (QString& held : held_) {
    OverwriteText(held);
    held = QString();
  }
}

void TEdit::SetText(const std::string& text) {
  // The field may hold a password: what it held is overwritten, not merely replaced. Qt lets go
  // of the field's text and of the copy it lays out for the screen without overwriting them, so
  // both are overwritten where they lie before they are replaced.
  rtl::Wipe(setBytes_);
  setBytes_.assign(text);
  EditWidget* line = LineOf(*this);
  OverwriteHeld();
  line->setText(ToDisplay(text));
  held_[0] = line->text();
  held_[1] = line->displayText();
  // The caret goes to the start, so a text longer than the field shows its beginning.
  line->setCursorPosition(0);
}

std::string TEdit::Text() const {
  const QString shown = LineOf(*this)->text();
  const QString set = ToDisplay(setBytes_);
  const bool unchanged = shown == set;
  OverwriteText(set);  // a copy of its own
  if (unchanged)
    return setBytes_;
  return FromTyped(shown);
}

bool TEdit::IsEmpty() const {
  return LineOf(*this)->text().isEmpty();
}

void TEdit::SetFocus() {
  // Selects whatever the focus event does: the window may not be active yet.
  TControl::SetFocus();
  SelectAll();
}

void TEdit::SelectAll() {
  LineOf(*this)->selectAll();
}

int TEdit::SelStart() const {
  const EditWidget* line = LineOf(*this);
  return line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
}

void TEdit::SetSelStart(int start) {
  LineOf(*this)->setCursorPosition(start);
}

int TEdit::SelLength() const {
  return static_cast<int>(LineOf(*this)->selectedText().size());
}

void TEdit::SetSelLength(int length) {
  EditWidget* line = LineOf(*this);
  line->setSelection(SelStart(), length);
}

void TEdit::ClearSelection() {
  EditWidget* line = LineOf(*this);
  if (line->hasSelectedText())
    line->del();
}

void TEdit::Clear() {
  SetText(std::string());
}

void TEdit::CopyToClipboard(ClipboardKind kind) {
  const QString selected = LineOf(*this)->selectedText();
  if (selected.isEmpty())
    return;
  SetClipboardText(selected, kind);
  // Part of the text is a copy of its own; the whole text is the field's.
  if (selected.isDetached())
    OverwriteText(selected);
}

void TEdit::SetReadOnly(bool readOnly) {
  LineOf(*this)->setReadOnly(readOnly);
}

void TEdit::SetButtonFaceColor() {
  EditWidget* line = LineOf(*this);
  QPalette palette =
      line->parentWidget() != nullptr ? line->parentWidget()->palette() : line->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
  }
  line->SetBasePalette(palette);
}

// ---- TUpDown

namespace {

class UpDownWidget : public QWidget {
 public:
  UpDownWidget(TUpDown& upDown, QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const int direction : {1, -1}) {
      auto* arrow = new QToolButton(this);
      arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
      arrow->setFocusPolicy(Qt::NoFocus);
      arrow->setAutoRepeat(true);
      arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
      arrow->setIconSize(QSize(7, 7));
      arrow->setObjectName(direction > 0 ? QStringLiteral("up") : QStringLiteral("down"));
      layout->addWidget(arrow);
      QObject::connect(arrow, &QToolButton::clicked, arrow, [&upDown, arrow, direction] {
        RunOrHold(*arrow, [&upDown, direction] { upDown.Step(direction); });
      });
    }
  }
};

}  // namespace

TUpDown::TUpDown(TForm& form) : TControl(new UpDownWidget(*this, ClientOf(form))) {}

void TUpDown::Associate(TEdit& edit) {
  if (edit_ != nullptr)
    edit_->upDown_ = nullptr;
  edit_ = &edit;
  edit.upDown_ = this;
}

void TUpDown::SetAccessibleName(const std::string& name) {
  TControl::SetAccessibleName(name);
  for (const char* arrow : {"up", "down"}) {
    if (auto* button = Handle()->findChild<QToolButton*>(QString::fromLatin1(arrow)))
      button->setAccessibleName(ToDisplay(name) + u' ' + QString::fromLatin1(arrow));
  }
}

void TUpDown::SetMin(int min) {
  min_ = min;
  max_ = std::max(max_, min_);
  position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetMax(int max) {
  max_ = max;
  min_ = std::min(min_, max_);
  position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  if (edit_ != nullptr)
    edit_->SetText(rtl::IntToStr(position_));
}

void TUpDown::Step(int direction) {
  if (edit_ == nullptr)
    return;
  const std::string shown = edit_->Text();
  int value = position_;
  if (const auto number = rtl::TryStrToInt(shown)) {
    if (*number < min_ || *number > max_) {
      value = std::clamp(*number, min_, max_);
    } else {
      const long long stepped = static_cast<long long>(*number) + direction;
      value = static_cast<int>(std::clamp<long long>(stepped, min_, max_));
    }
  } else {
    const long long stepped = static_cast<long long>(position_) + direction;
    value = static_cast<int>(std::clamp<long long>(stepped, min_, max_));
  }
  position_ = value;
  // A screen reader hears of the new value before the field's text changes. It speaks the value
  // once; told of the text first, it takes the caret that the new text moves for a move by the
  // arrow key and speaks the line as well, the value twice. Told of the value first, it reads
  // the caret where the text has put it by then, and lets the caret's events pass.
  NotifyValueChanged(edit_->Handle(), value);
  const std::string text = rtl::IntToStr(value);
  if (text != shown)
    edit_->SetText(text);
}

}  // namespace morvane::vcl
