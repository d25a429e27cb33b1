#include "vcl/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <unordered_map>
#include <utility>

#include "vcl/busy.h"

namespace morvane::vcl {
namespace {

// A check box as Qt's own describes one, but whose action is a click: Qt's "toggle" changes the
// box without the click that runs its handler, and does so at once even during long work.
class CheckBoxAccessible : public QAccessibleWidget {
 public:
  explicit CheckBoxAccessible(QAbstractButton* box)
      : QAccessibleWidget(box, QAccessible::CheckBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return Box()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Box()->isChecked();
    s.pressed = Box()->isDown();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled())
      names << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name != toggleAction() && name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (!widget()->isEnabled())
      return;
    RunOrHold(*Box(), [box = QPointer<QAbstractButton>(Box())] {
      if (box != nullptr)
        box->click();
    });
  }

 private:
  QAbstractButton* Box() const { return static_cast<QAbstractButton*>(widget()); }
};

// One row of a list: its text is its name; selected and focused as the list says.
class ListItemAccessible : public QAccessibleInterface {
 public:
  ListItemAccessible(QAbstractItemView* view, int row) : view_(view), row_(row) {}

  bool isValid() const override {
    return view_ != nullptr && view_->model() != nullptr && row_ < view_->model()->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return view_ != nullptr ? view_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(view_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  // Its text is its name; its place in the list ("3 of 10") its description, which a screen
  // reader says after the name.
  QString text(QAccessible::Text t) const override {
    if (!isValid())
      return {};
    if (t == QAccessible::Name)
      return Index().data(Qt::DisplayRole).toString();
    if (t == QAccessible::Description)
      return QStringLiteral("%1 of %2").arg(row_ + 1).arg(view_->model()->rowCount());
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid())
      return {};
    QRect r = view_->visualRect(Index());
    r.translate(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    return r;
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid())
      return s;
    s.selectable = true;
    s.focusable = true;
    const QModelIndex index = Index();
    s.selected = view_->selectionModel()->isSelected(index);
    s.focused = view_->hasFocus() && view_->currentIndex() == index;
    s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index));
    s.offscreen = s.invisible;
    return s;
  }

  int Row() const { return row_; }
  // The list is going: the row answers as one no longer there.
  void Detach() { view_.clear(); }

 private:
  QModelIndex Index() const { return view_->model()->index(row_, 0); }

  QPointer<QAbstractItemView> view_;
  int row_;
};

// A screen reader asks each child of a list for its role to count the items, and walks the
// children in order to find the focused one: a round trip over the bus for each, about a
// millisecond a row, in which the screen reader, and with it the whole desktop, is silent (a list
// of 100,000 rows took a minute). So only a short list shows its rows as its children; a longer
// one shows none, says how many rows it holds in its description, and is heard row by row all the
// same: the focus and selection events, the focused child and a point on the screen name the row
// itself, which tells its text and its place ("3 of 100000"). A list crossing the bound says so to
// nobody: a screen reader asks the children afresh each time.
constexpr int kRowsShownAsChildren = 100;

class ListAccessible : public QAccessibleWidget {
 public:
  explicit ListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
  // Goes as the view does, part destroyed by then: the rows no longer ask it anything (Qt's
  // accessibility log describes each row as it lets it go).
  ~ListAccessible() override {
    for (const auto& [row, id] : items_) {
      if (auto* item = dynamic_cast<ListItemAccessible*>(QAccessible::accessibleInterface(id)))
        item->Detach();
      QAccessible::deleteAccessibleInterface(id);
    }
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description && Rows() > kRowsShownAsChildren)
      return QStringLiteral("%1 items").arg(Rows());
    return QAccessibleWidget::text(t);
  }

  int childCount() const override {
    const int rows = Rows();
    return rows <= kRowsShownAsChildren ? rows : 0;
  }
  QAccessibleInterface* child(int index) const override {
    return index < childCount() ? Row(index) : nullptr;
  }
  // A row's place among all the rows, whether or not the rows are the children.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* item = dynamic_cast<const ListItemAccessible*>(child);
    return item != nullptr && item->parent() == this ? item->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint inView = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(inView);
    return index.isValid() ? Row(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return View()->hasFocus() && current.isValid() ? Row(current.row()) : nullptr;
  }

  // The row's interface, made once and kept while the list lives; nullptr outside the rows.
  QAccessibleInterface* Row(int row) const {
    if (row < 0 || row >= Rows())
      return nullptr;
    if (const auto found = items_.find(row); found != items_.end())
      return QAccessible::accessibleInterface(found->second);
    auto* item = new ListItemAccessible(View(), row);
    items_.emplace(row, QAccessible::registerAccessibleInterface(item));
    return item;
  }

 private:
  QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }
  int Rows() const { return View()->model() != nullptr ? View()->model()->rowCount() : 0; }

  mutable std::unordered_map<int, QAccessible::Id> items_;
};

// A single-line field, as Qt's own describes one, but with the field's whole text as one run of
// attributes: Qt 6.4 reports an empty run at every offset, and a screen reader that builds the
// line from the runs then reads none of it, or only its first character. Bound to a spinner the
// field is a spin button whose value is its number, so a screen reader says the arrows work and
// speaks each new value.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface,
                           public QAccessibleValueInterface {
 public:
  LineEditAccessible(QLineEdit* edit, std::function<std::optional<SpinValue>()> spin,
                     std::function<void(int)> setValue)
      : QAccessibleWidget(edit, QAccessible::EditableText),
        spin_(std::move(spin)),
        setValue_(std::move(setValue)) {}

  QAccessible::Role role() const override {
    return Spin() ? QAccessible::SpinBox : QAccessible::EditableText;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value)
      return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : Edit()->displayText();
    return QAccessibleWidget::text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) {
      QAccessibleWidget::setText(t, text);
      return;
    }
    Later([text](QLineEdit& edit) { edit.setText(text); });
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = Edit()->isReadOnly();
    s.editable = !s.readOnly;
    s.selectableText = true;
    s.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    switch (t) {
      case QAccessible::TextInterface:
        return static_cast<QAccessibleTextInterface*>(this);
      case QAccessible::EditableTextInterface:
        return static_cast<QAccessibleEditableTextInterface*>(this);
      case QAccessible::ValueInterface:
        return Spin() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
      default:
        return QAccessibleWidget::interface_cast(t);
    }
  }

  // Text
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !Edit()->hasSelectedText())
      return;
    *startOffset = Edit()->selectionStart();
    *endOffset = *startOffset + static_cast<int>(Edit()->selectedText().size());
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0)
      Edit()->deselect();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0)
      Edit()->setSelection(startOffset, endOffset - startOffset);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  QString text(int startOffset, int endOffset) const override {
    return text(QAccessible::Value).mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
  QRect characterRect(int offset) const override {
    // Measured from the caret, which Qt places wherever the field has scrolled to.
    const QString shown = Edit()->displayText();
    if (offset < 0 || offset >= shown.size())
      return {};
    const QFontMetrics metrics(Edit()->font());
    const QRect caret = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int x = caret.x() + metrics.horizontalAdvance(shown.left(offset)) -
                  metrics.horizontalAdvance(shown.left(Edit()->cursorPosition()));
    const QRect r(x, caret.y(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
    return r.translated(Edit()->mapToGlobal(QPoint(0, 0)));
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = Edit()->mapFromGlobal(point);
    return Edit()->rect().contains(local) ? Edit()->cursorPositionAt(local) : -1;
  }
  void scrollToSubstring(int startIndex, int endIndex) override {
    Edit()->setCursorPosition(endIndex);
    Edit()->setCursorPosition(startIndex);
  }
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

  // Editable text
  void deleteText(int startOffset, int endOffset) override {
    replaceText(startOffset, endOffset, QString());
  }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    Later([=](QLineEdit& edit) {
      edit.setText(edit.text().replace(startOffset, endOffset - startOffset, text));
    });
  }

  // Value
  QVariant currentValue() const override {
    const auto spin = Spin();
    return spin ? QVariant(spin->value) : QVariant();
  }
  void setCurrentValue(const QVariant& value) override {
    if (Spin() && setValue_)
      RunOrHold(*Edit(), [setValue = setValue_, number = value.toInt()] { setValue(number); });
  }
  QVariant maximumValue() const override {
    const auto spin = Spin();
    return spin ? QVariant(spin->max) : QVariant();
  }
  QVariant minimumValue() const override {
    const auto spin = Spin();
    return spin ? QVariant(spin->min) : QVariant();
  }
  QVariant minimumStepSize() const override { return 1; }

 private:
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }

  // A change asked for over the bus is typing by another route: it waits for long work, as
  // typed keys do, and is refused by a read-only field.
  void Later(std::function<void(QLineEdit&)> change) {
    RunOrHold(*Edit(), [edit = QPointer<QLineEdit>(Edit()), change = std::move(change)] {
      if (edit != nullptr && !edit->isReadOnly())
        change(*edit);
    });
  }

  std::optional<SpinValue> Spin() const { return spin_ ? spin_() : std::nullopt; }

  std::function<std::optional<SpinValue>()> spin_;
  std::function<void(int)> setValue_;
};

// A progress bar whose value is what the control holds, not what Qt's widget was last given.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  ProgressBarAccessible(QWidget* bar, std::function<SpinValue()> value)
      : QAccessibleWidget(bar, QAccessible::ProgressBar), value_(std::move(value)) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface)
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return value_().value; }
  void setCurrentValue(const QVariant&) override {}  // shows progress; not set from outside
  QVariant maximumValue() const override { return value_().max; }
  QVariant minimumValue() const override { return value_().min; }
  QVariant minimumStepSize() const override { return 0; }

 private:
  std::function<SpinValue()> value_;
};

// Shown, it is a notification a screen reader speaks; it has no size, so nothing is drawn.
class AnnouncementWidget : public QWidget, public AccessibleWidget {
 public:
  explicit AnnouncementWidget(QWidget* window) : QWidget(window) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
  }
  QAccessibleInterface* MakeAccessible() override {
    return new QAccessibleWidget(this, QAccessible::Notification);
  }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* widget = dynamic_cast<AccessibleWidget*>(object))
    return widget->MakeAccessible();
  // Every other field of the program too (a file dialog's "File name:"), which Qt's own would
  // read cut short; but not the field inside a spin box, which the spin box speaks for, as Qt has
  // it.
  auto* edit = qobject_cast<QLineEdit*>(object);
  if (edit != nullptr && edit->objectName() != QLatin1String("qt_spinbox_lineedit"))
    return new LineEditAccessible(edit, nullptr, nullptr);
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

QAccessibleInterface* MakeWindowAccessible(QWidget* window, bool dialog) {
  return new QAccessibleWidget(window, dialog ? QAccessible::Dialog : QAccessible::Window);
}

QAccessibleInterface* MakeCheckBoxAccessible(QAbstractButton* box) {
  return new CheckBoxAccessible(box);
}

QAccessibleInterface* MakeListAccessible(QAbstractItemView* view) {
  return new ListAccessible(view);
}

namespace {

// The row's own interface, which names the row even when the list shows no children.
QAccessibleInterface* ListRow(QAbstractItemView* view, int row) {
  auto* list = dynamic_cast<ListAccessible*>(QAccessible::queryAccessibleInterface(view));
  return list != nullptr ? list->Row(row) : nullptr;
}

}  // namespace

void NotifyListRowFocused(QAbstractItemView* view, int row) {
  if (!QAccessible::isActive())
    return;
  if (QAccessibleInterface* item = ListRow(view, row)) {
    QAccessibleEvent event(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

void NotifyListRowSelected(QAbstractItemView* view, int row, bool selected) {
  if (!QAccessible::isActive())
    return;
  if (QAccessibleInterface* item = ListRow(view, row)) {
    QAccessibleEvent event(item,
                           selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
  }
}

QAccessibleInterface* MakeLineEditAccessible(QLineEdit* edit,
                                             std::function<std::optional<SpinValue>()> spin,
                                             std::function<void(int)> setValue) {
  return new LineEditAccessible(edit, std::move(spin), std::move(setValue));
}

QAccessibleInterface* MakeProgressBarAccessible(QWidget* bar, std::function<SpinValue()> value) {
  return new ProgressBarAccessible(bar, std::move(value));
}

void NotifyValueChanged(QWidget* field, int value) {
  if (!QAccessible::isActive())
    return;
  QAccessibleValueChangeEvent event(field, value);
  QAccessible::updateAccessibility(&event);
}

void Announce(QWidget* window, const QString& text) {
  AnnouncementWidget* announcement = nullptr;
  for (QObject* child : window->children()) {
    if (auto* found = dynamic_cast<AnnouncementWidget*>(child))
      announcement = found;
  }
  if (announcement == nullptr)
    announcement = new AnnouncementWidget(window);
  // Shown again each time: a screen reader speaks a notification when it appears.
  announcement->hide();
  announcement->setAccessibleName(text);
  announcement->show();
}

}  // namespace morvane::vcl
