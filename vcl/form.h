#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QPoint;
class QRect;
class QWidget;

namespace morvane::vcl {

class TControl;
class TListBox;
class FormWindow;

// How a form is designed: caption, position of its frame on the screen, size of its client area,
// and whether its title bar has a minimise button (it never has a maximise button).
struct FormDesign {
  std::string caption;
  int left = 0;
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  bool minimizeButton = true;
};

// Where a window's frame goes so that it lies wholly inside the screen's area: where it is when
// it fits, else moved the least that makes it fit; a frame larger than the area keeps its top
// left corner (and so its title bar) inside.
QPoint FittedPosition(const QRect& frame, const QRect& area);

// A window: fixed client size and border, button-face background, the design font ("MS Sans
// Serif" at 8 points, or what stands in for it). The first form created is the main form: it
// becomes the owner of the others (they stay above it) and closing it ends the program.
// A window shows at its designed position when it fits on the screen, else moved the least that
// makes it fit (a large scale factor or a small screen).
// OnActivate runs once, when the window first becomes the focused window; returning to it from
// a modal window, a dialog, a message box or another application, or restoring it after a
// minimise, does not run it again.
class TForm {
 public:
  explicit TForm(const FormDesign& design);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Caption() const;
  void Show();
  void Hide();
  void Close();
  bool Visible() const;

  // Shows the form modally: every other window is disabled and an event loop of its own runs
  // until the form closes (its Close, the close box, or the program ending).
  void ShowModal();
  bool Modal() const { return modalLoop_ != nullptr; }

  // Paints the pending areas of the window now, without handling any input.
  void Repaint();

  // Says text once to a screen reader (an outcome that no focus change would tell); nothing is
  // shown.
  void Announce(const std::string& text);

  // The order in which Tab visits the controls; controls that take no focus, hidden or disabled
  // ones are passed over by Tab, as they should be.
  void SetTabOrder(std::initializer_list<TControl*> order);

  std::function<void()> OnActivate;

  // The window itself, whose client area holds the controls.
  QWidget* Handle() const;

 private:
  friend class FormWindow;
  friend class TControl;
  friend class TListBox;
  void WindowActivated();
  void WindowClosed();
  void WindowHidden();
  void FitOnScreen();

  std::unique_ptr<FormWindow> window_;
  std::vector<TListBox*> listBoxes_;
  QEventLoop* modalLoop_ = nullptr;
  bool activated_ = false;
};

}  // namespace morvane::vcl
