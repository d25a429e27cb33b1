#include "vcl/list_box.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

#include "rtl/errors.h"
#include "rtl/wipe.h"
#include "vcl/accessibility.h"
#include "vcl/application.h"
#include "vcl/clipboard.h"
#include "vcl/form.h"
#include "vcl/text.h"

namespace morvane::vcl {

namespace {

// The text shown for a row is a password too, in UTF-16, and Qt keeps copies of it (the style
// remembers the last row it laid out) that it frees without overwriting. Each text handed out is
// held here as well, so that its memory goes back only from here, overwritten: once nobody else
// holds it, or at the latest when the rows go, when the copies Qt still holds are overwritten
// in place.
class DisplayTexts {
 public:
  ~DisplayTexts() { WipeAll(); }

  QString Keep(QString text) {
    if (text.isEmpty())
      return text;  // shares no memory that could hold a character
    if (texts_.size() >= pruneAt_) {
      std::erase_if(texts_, [](const QString& kept) {
        if (!kept.isDetached())
          return false;
        Overwrite(kept);
        return true;
      });
      pruneAt_ = std::max(kFirstPrune, 2 * texts_.size());
    }
    texts_.push_back(text);
    return text;
  }

  void WipeAll() {
    for (const QString& kept : texts_)
      Overwrite(kept);
    texts_.clear();
    texts_.shrink_to_fit();
    pruneAt_ = kFirstPrune;
  }

 private:
  static constexpr std::size_t kFirstPrune = 64;

  static void Overwrite(const QString& text) {
    rtl::Wipe(const_cast<QChar*>(text.constData()),
              static_cast<std::size_t>(text.size()) * sizeof(QChar));
  }

  std::vector<QString> texts_;
  std::size_t pruneAt_ = kFirstPrune;
};

}  // namespace

// The rows may be passwords: whatever held them is overwritten before it is let go (emptied,
// grown, or destroyed with the window).
class RowModel : public QAbstractListModel {
 public:
  ~RowModel() override { WipeRows(rows); }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size()))
      return {};
    if (role == Qt::DisplayRole)
      return shown_.Keep(ToDisplay(rows[static_cast<std::size_t>(index.row())]));
    if (role == Qt::SizeHintRole)
      return QSize(1, itemHeight);  // as wide as the list
    return {};
  }

  void Append(std::string_view row) {
    try {
      if (rows.size() >= static_cast<std::size_t>(INT_MAX))
        throw std::length_error("rows");
      std::string copy(row);
      if (rows.size() == rows.capacity())
        Grow();
      const int at = static_cast<int>(rows.size());
      beginInsertRows(QModelIndex(), at, at);
      rows.push_back(std::move(copy));  // cannot throw: the room is there
      endInsertRows();
    } catch (const std::bad_alloc&) {
      throw rtl::Error("Unable to insert a line");
    } catch (const std::length_error&) {
      throw rtl::Error("Unable to insert a line");
    }
  }

  void RemoveAll() {
    beginResetModel();
    WipeRows(rows);
    rows.clear();
    rows.shrink_to_fit();
    shown_.WipeAll();
    endResetModel();
  }

  std::vector<std::string> rows;
  int itemHeight = 13;

 private:
  mutable DisplayTexts shown_;

  static void WipeRows(std::vector<std::string>& wiped) {
    for (std::string& row : wiped)
      rtl::Wipe(row);
  }

  // Moves the rows into a larger buffer and wipes the old one: a short row lives inside the
  // buffer itself, and moving it leaves its characters behind.
  void Grow() {
    std::vector<std::string> larger;
    larger.reserve(rows.empty() ? 16 : rows.size() * 2);
    for (std::string& row : rows)
      larger.push_back(std::move(row));
    WipeRows(rows);
    rows.swap(larger);
  }
};

namespace {

// A table of one column rather than a list view: a list view lays out every row again after
// each append, a table appends a row at constant cost.
class ListView : public QTableView, public AccessibleWidget {
 public:
  ListView(TListBox& listBox, QWidget* parent) : QTableView(parent), listBox_(listBox) {}

  // A list to a screen reader, whose items are the rows, whatever the table underneath.
  QAccessibleInterface* MakeAccessible() override { return MakeListAccessible(this); }

  int SelectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
  }

  // Lays out what appending left pending, so a repaint shows the new rows at once.
  void FlushLayout() {
    if (!layoutPending)
      return;
    layoutPending = false;
    doItemsLayout();
  }
  bool layoutPending = false;

  // Every layout, ours or Qt's own (a paint of the frame runs the one Qt has pending): when the
  // rows added since the last full layout all lie below the visible part, only the scroll bar
  // changes, and the rows on show are not painted again. A long row takes milliseconds to
  // shape, and a run repaints every frame.
  void doItemsLayout() override {
    const int rows = model()->rowCount();
    if (rows > fullLayoutRows_ && fullLayoutRows_ > 0 &&
        rowViewportPosition(fullLayoutRows_) >= viewport()->height()) {
      updateGeometries();
      return;
    }
    fullLayoutRows_ = rows;
    QTableView::doItemsLayout();
  }

  // Emptied: whatever is added next is laid out and painted in full.
  void reset() override {
    fullLayoutRows_ = 0;
    QTableView::reset();
  }

  void SelectRow(int row) {
    if (row < 0 || row >= model()->rowCount()) {
      selectionModel()->clear();
      return;
    }
    const QModelIndex index = model()->index(row, 0);
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      // The rows are passwords: the selected one leaves marked as a secret.
      const int row = SelectedRow();
      if (row >= 0)
        SetClipboardText(listBox_.Item(row), ClipboardKind::kSecret);
      event->accept();
      return;
    }
    const QString typed = event->text();
    const bool command =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
        Qt::NoModifier;
    const bool paused = !lastKey_.isValid() || lastKey_.elapsed() >= TListBox::kTypeAheadPauseMs;
    if (event->key() == Qt::Key_Backspace && !command) {
      if (paused)
        prefix_.clear();
      prefix_.chop(1);
      lastKey_.start();
      if (prefix_.isEmpty()) {
        SelectRow(0);
        Dispatch(listBox_.OnClick);
      } else {
        SelectFirstMatch();
      }
      event->accept();
      return;
    }
    if (!command && !typed.isEmpty() && typed.at(0).isPrint()) {
      if (paused)
        prefix_.clear();
      prefix_ += typed;
      lastKey_.start();
      SelectFirstMatch();
      event->accept();
      return;
    }
    const int before = SelectedRow();
    const bool step = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (step && before < 0 && model()->rowCount() > 0) {
      // With nothing selected the first step selects the first row.
      SelectRow(0);
      Dispatch(listBox_.OnClick);
      event->accept();
      return;
    }
    QTableView::keyPressEvent(event);
    if (SelectedRow() != before)
      Dispatch(listBox_.OnClick);
  }

  // A click on the row already selected changes nothing, and raises no click event: the event
  // belongs to a selection that moves (the current password may have been edited since).
  void mousePressEvent(QMouseEvent* event) override {
    const int before = SelectedRow();
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
        SelectedRow() != before) {
      Dispatch(listBox_.OnClick);
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    const int before = SelectedRow();
    QTableView::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) && SelectedRow() != before) {
      Dispatch(listBox_.OnClick);
    }
  }

  // Home and End go to the first and last row, as in any list.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    if (action == MoveHome || action == MoveEnd)
      modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
  }

  // Qt's own type-ahead (other timing, wraps around, starts below the current row) is replaced
  // by the one above.
  void keyboardSearch(const QString&) override {}

  // Entering the list, a screen reader hears of the selected row as an arrow key makes it do (with
  // no row selected, the first arrow selects one and it is heard then). Qt tells it of the list
  // itself only once the focus is in, after anything said from here, so the row is told later.
  void focusInEvent(QFocusEvent* event) override {
    QTableView::focusInEvent(event);
    QMetaObject::invokeMethod(
        this,
        [this] {
          const int row = SelectedRow();
          if (hasFocus() && row >= 0 && currentIndex().row() == row)
            NotifyListRowFocused(this, row);
        },
        Qt::QueuedConnection);
  }

  // A screen reader hears of the current and selected row by the row's number: the table would
  // count its hidden headers into it and name another row.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    // Not the table's own, which tells the wrong row.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::currentChanged(current, previous);
    if (current.isValid() && hasFocus())
      NotifyListRowFocused(this, current.row());
  }
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): as above
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!deselected.isEmpty())
      NotifyListRowSelected(this, deselected.indexes().value(0).row(), false);
    if (selected.isEmpty())
      return;
    const int row = selected.indexes().value(0).row();
    NotifyListRowSelected(this, row, true);
    // Selecting the current row moves no current index, yet the user hears the row then too.
    if (hasFocus() && currentIndex().row() == row)
      NotifyListRowFocused(this, row);
  }

 private:
  void SelectFirstMatch() {
    const int count = model()->rowCount();
    for (int row = 0; row < count; ++row) {
      const QString text = model()->index(row, 0).data(Qt::DisplayRole).toString();
      if (text.startsWith(prefix_, Qt::CaseInsensitive)) {
        SelectRow(row);
        Dispatch(listBox_.OnClick);
        return;
      }
    }
  }

  TListBox& listBox_;
  QString prefix_;
  QElapsedTimer lastKey_;
  int fullLayoutRows_ = 0;  // rows the last full layout knew of
};

ListView* ViewOf(const TListBox& listBox) {
  return static_cast<ListView*>(listBox.Handle());
}

}  // namespace

TListBox::TListBox(TForm& form)
    : TControl(new ListView(*this, ClientOf(form))),
      form_(form),
      model_(std::make_unique<RowModel>()) {
  form.listBoxes_.push_back(this);
  ListView* view = ViewOf(*this);
  // The headers are set up before the model arrives: sizing their sections for a model would
  // load a bold font only for headers that are never shown.
  view->horizontalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setMinimumSectionSize(1);
  view->verticalHeader()->setDefaultSectionSize(13);
  view->setModel(model_.get());
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setTextElideMode(Qt::ElideNone);
  view->setWordWrap(false);
  view->setShowGrid(false);
  view->setTabKeyNavigation(false);
}

TListBox::~TListBox() {
  std::erase(form_.listBoxes_, this);
  // The view goes before the model it shows.
  delete Handle();
  ReleaseHandle();
}

void TListBox::Add(std::string_view row) {
  model_->Append(row);
  ViewOf(*this)->layoutPending = true;
}

void TListBox::Clear() {
  model_->RemoveAll();
  ViewOf(*this)->layoutPending = true;
}

void TListBox::FlushLayout() {
  if (Handle()->isVisible())
    ViewOf(*this)->FlushLayout();
}

int TListBox::Count() const {
  return static_cast<int>(model_->rows.size());
}

const std::string& TListBox::Item(int index) const {
  if (index < 0 || index >= Count())
    rtl::ThrowListIndexOutOfBounds(index);
  return model_->rows[static_cast<std::size_t>(index)];
}

const std::vector<std::string>& TListBox::Items() const {
  return model_->rows;
}

int TListBox::ItemIndex() const {
  return ViewOf(*this)->SelectedRow();
}

void TListBox::SetItemIndex(int index) {
  ViewOf(*this)->SelectRow(index);
}

void TListBox::SetItemHeight(int height) {
  model_->itemHeight = height;
  ViewOf(*this)->verticalHeader()->setDefaultSectionSize(height);
}

}  // namespace morvane::vcl
