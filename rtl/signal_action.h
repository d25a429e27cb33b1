#pragma once

#include <signal.h>

namespace morvane::rtl {

// Gives signal its default action again, as a handler does before it raises the signal to end
// the program the way the signal ends it. Async-signal-safe.
inline void RestoreDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace morvane::rtl
