/*
 * Decides whether a run shows its progress, builds the progress line's text, and paces how often
 * ProgressView reads the clock and redraws. RowReady counts each row and calls Check only once
 * done_ reaches nextCheck_. Check then sets the next threshold from the rate so far, and redraws
 * the status line no sooner than kFirstShowSeconds and then every kShowEverySeconds.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "rtl/numbers.h"

namespace morvane::cli {

namespace {

// A stride of rate times this many rows puts the next clock read about a twentieth of a second on;
// at 20000 rows/s that is every 1000 rows.
constexpr double kCheckEverySeconds = 0.05;
// A run about to end shows no line at all, rather than one that flashes.
constexpr double kShortestTimeLeftShown = 0.25;

// Rounds up, so 59.2 s shows as 1 min 00 s and 3725.2 s as 1 h 02 min; under a minute only seconds
// show, under an hour minutes and seconds, and otherwise hours and minutes.
std::string TimeText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
  if (whole < 60)
    return rtl::IntToStr(whole) + " s";
  const auto two = [](std::int64_t n) {
    std::string text = rtl::IntToStr(n);
    if (n < 10)
      text.insert(text.begin(), '0');
    return text;
  };
  if (whole < 3600)
    return rtl::IntToStr(whole / 60) + " min " + two(whole % 60) + " s";
  return rtl::IntToStr(whole / 3600) + " h " + two(whole / 60 % 60) + " min";
}

}  // namespace

bool ShowsProgress(const Options& options) {
  if (options.quiet || ::isatty(STDERR_FILENO) == 0)
    return false;
  // Rows going to a pipe or a file through standard output leave the terminal free for the line.
  const bool rowsToStandardOutput = !options.outputFile || *options.outputFile == "-";
  return !rowsToStandardOutput || ::isatty(STDOUT_FILENO) == 0;
}

std::string ProgressText(std::int64_t done, std::int64_t rows, double seconds) {
  std::string text = rtl::IntToStr(done) + " of " + rtl::IntToStr(rows) + " rows";
  if (seconds <= 0 || done <= 0)
    return text;
  const double rate = static_cast<double>(done) / seconds;
  if (rate >= 10) {
    text += ", " + rtl::IntToStr(static_cast<std::int64_t>(std::lround(rate))) + " rows/s";
  } else {
    // Below 10 rows/s one decimal is kept: 2.34 rows/s gives 23 tenths, shown as 2.3.
    const auto tenths = static_cast<std::int64_t>(std::lround(rate * 10));
    text += ", " + rtl::IntToStr(tenths / 10) + "." + rtl::IntToStr(tenths % 10) + " rows/s";
  }
  return text + ", " + TimeText(static_cast<double>(rows - done) / rate) + " left";
}

ProgressView::ProgressView(engine::GenerationView& inner, std::int64_t rows, rtl::StatusLine& line)
    : inner_(inner), rows_(rows), line_(line) {}

void ProgressView::Check() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = static_cast<double>(done_) / std::max(seconds, 1e-6);
  // The next check about kCheckEverySeconds on, by the rate so far; at most twice as many rows
  // as so far, while the first rows say little of the rate.
  const auto stride = static_cast<std::int64_t>(rate * kCheckEverySeconds);
  // done_ is at least 1 here because RowReady counts the row before calling, so the clamp's bounds
  // stay ordered; the checks fall at rows 2, 4, 8 and so on until the stride is the smaller step.
  nextCheck_ = done_ + std::clamp<std::int64_t>(stride, 1, done_);
  if (seconds < nextShow_ || done_ >= rows_)
    return;
  // Only the first showing requires kShortestTimeLeftShown of expected time left; once shown, the
  // line keeps updating.
  if (!shown_ && static_cast<double>(rows_ - done_) / rate < kShortestTimeLeftShown)
    return;
  line_.Show(ProgressText(done_, rows_, seconds));
  shown_ = true;
  nextShow_ = seconds + kShowEverySeconds;
}

}  // namespace morvane::cli
