// How the toolkit's own widgets describe themselves to screen readers (through Qt's
// accessibility, which the desktop's AT-SPI bridge serves): a window says whether it is the
// main frame or a dialog, and a list shows its rows as list items rather than as table cells.
#pragma once

class QAbstractItemView;
class QAccessibleInterface;
class QObject;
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
// A list of one column whose rows are the items.
QAccessibleInterface* MakeListAccessible(QAbstractItemView* view);

}  // namespace morvane::vcl
