// The progress of a long run on a terminal: one line on standard error with the rows done of
// the rows, the rate and the time left, drawn a few times a second from the rows as they are
// reported and blanked out at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/options.h"
#include "engine/generation_run.h"
#include "rtl/status_line.h"

namespace morvane::cli {

// Whether a run shows its progress: not with --quiet, only when standard error is a terminal,
// and never when the rows themselves go to a terminal, where the line would break into them.
bool ShowsProgress(const Options& options);

// The line's text, for example "12345 of 100000 rows, 24690 rows/s, 4 s left".
std::string ProgressText(std::int64_t done, std::int64_t rows, double seconds);

// Hands every row on to inner, and shows the progress on line once the run has taken half a
// second and is not about to end. The clock is read once in so many rows, about twenty times a
// second, so a row costs a count and a comparison.
class ProgressView : public engine::GenerationView {
 public:
  ProgressView(engine::GenerationView& inner, std::int64_t rows, rtl::StatusLine& line);
  void RowReady(const engine::Row& row) override {
    inner_.RowReady(row);
    if (++done_ >= nextCheck_)
      Check();
  }

  static constexpr double kFirstShowSeconds = 0.5;
  static constexpr double kShowEverySeconds = 0.25;

 private:
  void Check();

  engine::GenerationView& inner_;
  std::int64_t rows_;
  rtl::StatusLine& line_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::int64_t done_ = 0;
  std::int64_t nextCheck_ = 1;
  double nextShow_ = kFirstShowSeconds;
  bool shown_ = false;
};

}  // namespace morvane::cli
