// How the toolkit's own widgets describe themselves to screen readers (through Qt's
// accessibility, which the desktop's AT-SPI bridge serves): a window says whether it is the
// main frame or a dialog, a list shows its rows as list items rather than as table cells, a
// field reports its whole text (and, bound to a spinner, its number), and a window can say
// something once to whoever listens.
#pragma once

#include <functional>
#include <optional>

class QAbstractButton;
class QAbstractItemView;
class QAccessibleInterface;
class QLineEdit;
class QObject;
class QString;
class QWidget;

namespace morvane::vcl {

// A widget that makes its own accessible interface; the factory that InstallAccessibility puts
// in place asks it.
class AccessibleWidget {
 public:
  virtual ~AccessibleWidget() = default;
  virtual QAccessibleInterface* MakeAccessible() = 0;
};

// Puts the factory in place (once per program; TApplication does it).
void InstallAccessibility();

// A window as the main frame (dialog false) or as a dialog.
QAccessibleInterface* MakeWindowAccessible(QWidget* window, bool dialog);
// A check box whose "toggle" (or "press") is a click: the box changes and its handler runs, or,
// during long work, both wait for its end as a click does (RunOrHold).
QAccessibleInterface* MakeCheckBoxAccessible(QAbstractButton* box);
// A list of one column whose rows are the items: its children while the list is short; a long
// one says how many rows it holds and names each row only as it is reached.
QAccessibleInterface* MakeListAccessible(QAbstractItemView* view);
// Tells a screen reader that the list's current row, or its selected row, is now row, naming the
// row itself (Qt's table numbers the row otherwise, counting its headers, and a long list has no
// rows as children to number).
void NotifyListRowFocused(QAbstractItemView* view, int row);
void NotifyListRowSelected(QAbstractItemView* view, int row, bool selected);

// A number within its range: a field's that a spinner steps, a progress bar's.
struct SpinValue {
  int min = 0;
  int max = 0;
  int value = 0;
};
// A single-line field. While spin gives a value the field is a spin button with that value (and
// setValue writes one); otherwise it is a plain text field.
QAccessibleInterface* MakeLineEditAccessible(QLineEdit* edit,
                                             std::function<std::optional<SpinValue>()> spin,
                                             std::function<void(int)> setValue);
// A progress bar whose range and position value gives.
QAccessibleInterface* MakeProgressBarAccessible(QWidget* bar, std::function<SpinValue()> value);
// Tells a screen reader that a spin field's or a progress bar's number changed.
void NotifyValueChanged(QWidget* field, int value);

// Says text once to a screen reader listening to window: a notification appears (it has no
// size, so nothing is drawn).
void Announce(QWidget* window, const QString& text);

}  // namespace morvane::vcl
