// Start-up: the time from exec to a visible window, for each program given, alternated run by
// run so that a busy machine slows all alike; medians of the runs, and each program's median over
// the first one's. A window counts as visible once the window manager lists a window of the
// child's process (_NET_CLIENT_LIST, _NET_WM_PID) that is mapped and viewable. The check runs
// whenever a window on the screen is mapped or the root window's properties change (the window
// manager's last steps in framing a window), and at least every millisecond, so the figure is
// not rounded to a polling interval.
//
// Each PROGRAM is a command line (words split at blanks). Needs an X server with a window
// manager, e.g. Xvfb with openbox:
//   tests/forms/run_in_x.sh - build/bench/startup_bench --runs 15 build/bench/bare_window
//   build/morvane
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecheckMs = 1;
constexpr auto kGiveUp = std::chrono::seconds(20);

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

std::vector<xcb_window_t> WindowList(xcb_connection_t* x, xcb_window_t root, xcb_atom_t list) {
  std::vector<xcb_window_t> windows;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      x, xcb_get_property(x, 0, root, list, XCB_ATOM_WINDOW, 0, 1024), nullptr);
  if (reply != nullptr) {
    const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    windows.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return windows;
}

bool ShownBy(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  bool ours = false;
  if (property != nullptr && xcb_get_property_value_length(property) == 4)
    ours = *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) ==
           static_cast<std::uint32_t>(pid);
  std::free(property);
  if (!ours)
    return false;
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return viewable;
}

// Waits until the X server reports something on the root window, or a millisecond passes, and
// drops what it reported: the caller looks again either way.
void WaitForEvents(xcb_connection_t* x) {
  pollfd events{xcb_get_file_descriptor(x), POLLIN, 0};
  poll(&events, 1, kRecheckMs);
  while (xcb_generic_event_t* event = xcb_poll_for_event(x))
    std::free(event);
}

// Milliseconds from exec to a visible window of the child, or a negative number on failure.
// program is a command line: words split at blanks, the first the program's path.
double TimeOne(xcb_connection_t* x, xcb_window_t root, const std::string& program) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < program.size();) {
    const std::size_t end = std::min(program.find(' ', at), program.size());
    if (end > at)
      words.push_back(program.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (std::string& word : words)
    args.push_back(word.data());
  args.push_back(nullptr);
  const xcb_atom_t list = Atom(x, "_NET_CLIENT_LIST");
  const xcb_atom_t pidAtom = Atom(x, "_NET_WM_PID");
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(args.front(), args.data());
    _exit(127);
  }
  double elapsed = -1;
  while (Clock::now() - start < kGiveUp) {
    bool shown = false;
    for (const xcb_window_t window : WindowList(x, root, list))
      shown = shown || ShownBy(x, window, pidAtom, pid);
    if (shown) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return -1;  // ended without a window
    WaitForEvents(x);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // Let the window manager forget the window before the next start.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  std::vector<const char*> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      programs.push_back(argv[i]);
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "usage: startup_bench [--runs N] PROGRAM...\n");
    return 2;
  }
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) {
    std::fprintf(stderr, "startup_bench: no X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const std::uint32_t watch = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &watch);
  xcb_flush(x);

  TimeOne(x, root, programs.front());  // warms the file cache; not counted
  std::vector<std::vector<double>> times(programs.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      // Each run starts with another program, so none always goes first.
      const std::size_t p = (k + static_cast<std::size_t>(run)) % programs.size();
      const double ms = TimeOne(x, root, programs[p]);
      if (ms < 0) {
        std::fprintf(stderr, "startup_bench: %s showed no window\n", programs[p]);
        return 1;
      }
      times[p].push_back(ms);
    }
  }
  // "ratio" is the program's median over the first one's; "paired" the median of its ratios to
  // the first one within each round, which a machine whose load drifts over the run disturbs less.
  const double base = Median(times.front());
  std::printf("%-40s %10s %8s %8s  (medians of %d runs, exec to visible window)\n", "program",
              "median ms", "ratio", "paired", runs);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> paired;
    paired.reserve(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run)
      paired.push_back(times[p][run] / times.front()[run]);
    const double median = Median(times[p]);
    std::printf("%-40s %10.1f %8.2f %8.2f\n", programs[p], median, median / base, Median(paired));
  }
  xcb_disconnect(x);
  return 0;
}
