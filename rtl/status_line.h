#pragma once

#include <string_view>

namespace morvane::rtl {

// One line of status on a terminal (a long run's progress), drawn over itself and blanked out
// when it is done: the destructor blanks it, and so do SIGINT, SIGTERM and SIGHUP
// (RemoveTemporaryFileOnSignals) and SIGPIPE when they end the program while it shows, so no
// stale line is left beside the shell's prompt. It blanks with spaces between carriage returns,
// which every terminal understands. One at a time; used from one thread.
class StatusLine {
 public:
  explicit StatusLine(int fd);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Draws text (printable ASCII) over the line shown, cut short of the terminal's last column
  // as wide as it is at each drawing (nothing on a terminal of one column), and to kMaxColumns;
  // what it blanks out never reaches further either.
  void Show(std::string_view text);
  // Blanks the line out and leaves the cursor at its start.
  void Erase();

  static constexpr int kMaxColumns = 160;

 private:
  bool signalsTaken_ = false;  // SIGPIPE is ours while the line lives
};

// For a handler of a signal that ends the program: blanks the status line out if one shows.
// Async-signal-safe.
void EraseStatusLineForSignal();

}  // namespace morvane::rtl
