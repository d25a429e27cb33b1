#pragma once

#include <functional>

class QWidget;

namespace morvane::vcl {

// Thrown by BusyScope::ProcessEvents once the program is closing: the handler stops where it is,
// and Dispatch ends it quietly (no error box).
struct Closing {};

// Long work inside a handler (a generation run). While it goes on, the user's input waits: keys,
// clicks and pointer moves are held and handed back in their order once it ends, as though they
// came then. Only a close gets through at once: the window's close box, the window manager's
// close key (Alt+F4), and a click on a control marked SetWorksWhileBusy (Exit).
// The work calls ProcessEvents now and then: the window paints, answers a screen reader, runs
// its timers and takes a close; once the program is closing, ProcessEvents throws Closing.
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

  void ProcessEvents();
};

// Lets the clicks on a control through while long work goes on (see BusyScope).
void SetWorksWhileBusy(QWidget& widget, bool works);

// Runs a control's action (its handler, through Dispatch) now, or, while long work goes on, once
// the work has ended, in order with the input held meanwhile, unless the control works while
// busy. For what reaches a control without passing the input hold (an assistive technology's
// "press" or "toggle"), which would otherwise start work inside the work: a run inside a run, a
// save dialog in the middle of one. A held action on a control disabled or gone since does
// nothing, as a click on it would.
void RunOrHold(QWidget& control, const std::function<void()>& action);

}  // namespace morvane::vcl
