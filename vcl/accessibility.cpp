#include "vcl/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <unordered_map>

namespace morvane::vcl {
namespace {

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* widget = dynamic_cast<AccessibleWidget*>(object))
    return widget->MakeAccessible();
  return nullptr;
}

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

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid())
      return {};
    return Index().data(Qt::DisplayRole).toString();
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

 private:
  QModelIndex Index() const { return view_->model()->index(row_, 0); }

  QPointer<QAbstractItemView> view_;
  int row_;
};

class ListAccessible : public QAccessibleWidget {
 public:
  explicit ListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~ListAccessible() override {
    for (const auto& [row, id] : items_)
      QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override {
    return View()->model() != nullptr ? View()->model()->rowCount() : 0;
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount())
      return nullptr;
    if (const auto found = items_.find(index); found != items_.end())
      return QAccessible::accessibleInterface(found->second);
    auto* item = new ListItemAccessible(View(), index);
    items_.emplace(index, QAccessible::registerAccessibleInterface(item));
    return item;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* item = dynamic_cast<const ListItemAccessible*>(child);
    return item != nullptr && item->parent() == this ? item->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint inView = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(inView);
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
  }

 private:
  QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

  mutable std::unordered_map<int, QAccessible::Id> items_;
};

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

QAccessibleInterface* MakeListAccessible(QAbstractItemView* view) {
  return new ListAccessible(view);
}

}  // namespace morvane::vcl
