#include "rtl/status_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "rtl/signal_action.h"

namespace morvane::rtl {

namespace {

// What a signal handler needs, in lock-free atomics. A signal may land on any thread: one that
// lands while the line is being drawn on another thread waits briefly for the drawing to end,
// so that its blanking comes last; one that lands on the drawing thread itself blanks at once
// (what was drawn so far is within the columns it blanks).
std::atomic<int> lineFd{-1};
std::atomic<int> columnsShown{0};  // set before a drawing reaches the terminal
std::atomic<bool> drawing{false};
std::atomic<long> drawingThread{0};
std::atomic<bool> ending{false};  // a signal is ending the program: nothing more is drawn
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free);

long ThisThread() {
  return ::syscall(SYS_gettid);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;  // a terminal that is gone takes no status
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The columns a line may take on the terminal as wide as it is now (a SIGWINCH may have made it
// narrower since the last drawing): short of the last column, where a line would wrap and a
// carriage return would no longer reach its start. kMaxColumns where the terminal does not say.
// Async-signal-safe.
int UsableColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::min(static_cast<int>(size.ws_col) - 1, StatusLine::kMaxColumns);
  return StatusLine::kMaxColumns;
}

// "\r", columns blanks (no more than fit the terminal now), "\r": with fixed buffers, as a
// signal handler may.
void Blank(int fd, int columns) {
  char blanks[1 + StatusLine::kMaxColumns + 1];
  const auto n = static_cast<std::size_t>(std::clamp(columns, 0, UsableColumns(fd)));
  blanks[0] = '\r';
  std::fill(blanks + 1, blanks + 1 + n, ' ');
  blanks[n + 1] = '\r';
  WriteAll(fd, blanks, n + 2);
}

void EraseForPipeAndDie(int signal) {
  EraseStatusLineForSignal();
  RestoreDefaultAction(signal);
  ::raise(signal);
}

}  // namespace

void EraseStatusLineForSignal() {
  const int saved = errno;
  ending.store(true);
  if (drawing.load() && drawingThread.load() != ThisThread()) {
    // The drawing thread writes a line at most: a few milliseconds even on a slow terminal.
    for (int i = 0; i < 100 && drawing.load(); ++i) {
      const timespec pause{0, 1'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  const int fd = lineFd.load();
  const int columns = columnsShown.exchange(0);
  if (fd >= 0 && columns > 0)
    Blank(fd, columns);
  errno = saved;
}

StatusLine::StatusLine(int fd) {
  lineFd.store(fd);
  struct sigaction previous {};
  // A SIGPIPE ignored or handled by the program stays as it is.
  if (::sigaction(SIGPIPE, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
    struct sigaction action {};
    action.sa_handler = EraseForPipeAndDie;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
    signalsTaken_ = true;
  }
}

StatusLine::~StatusLine() {
  Erase();
  lineFd.store(-1);
  if (signalsTaken_)
    RestoreDefaultAction(SIGPIPE);
}

void StatusLine::Show(std::string_view text) {
  const int width = UsableColumns(lineFd.load());
  text = text.substr(0, static_cast<std::size_t>(width));
  drawingThread.store(ThisThread());
  drawing.store(true);
  if (!ending.load()) {
    const int before = columnsShown.load();
    const int columns = static_cast<int>(text.size());
    columnsShown.store(std::max(before, columns));
    char line[1 + kMaxColumns];
    line[0] = '\r';
    std::copy(text.begin(), text.end(), line + 1);
    // Blanks over what is left of a longer line before, as far as the terminal now reaches.
    const int pad = std::max(0, std::min(before, width) - columns);
    std::fill(line + 1 + columns, line + 1 + columns + pad, ' ');
    WriteAll(lineFd.load(), line, 1 + static_cast<std::size_t>(columns + pad));
    if (pad > 0) {
      // Back to the end of the text, so the cursor sits after it.
      WriteAll(lineFd.load(), line, 1 + static_cast<std::size_t>(columns));
    }
    columnsShown.store(columns);
  }
  drawing.store(false);
}

void StatusLine::Erase() {
  drawingThread.store(ThisThread());
  drawing.store(true);
  const int columns = columnsShown.exchange(0);
  if (!ending.load() && columns > 0)
    Blank(lineFd.load(), columns);
  drawing.store(false);
}

}  // namespace morvane::rtl
