#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/character_draw.h"
#include "engine/draw_options.h"
#include "engine/mask_template.h"
#include "rtl/utf8.h"

namespace morvane::engine {

// A snapshot of the window's settings at Start. Text is UTF-8.
struct GenerationSettings {
  ClassSet classSet = kLower;
  std::string specialSet = "?";  // never empty: an empty set has become "?"
  std::int32_t length = 9;
  std::int32_t count = 10;
  bool maskMode = false;
  std::string mask;  // used only in mask mode
  bool enumerate = false;
  bool userListActive = false;
  std::vector<std::string> userNames;
  // Command line only (draw_options.h): look-alikes left out; in length mode, every class at
  // least once.
  bool excludeSimilar = false;
  bool eachClass = false;
};

// Where a run reports its rows: once per row, in row order, before the next row is begun.
class GenerationView {
 public:
  virtual ~GenerationView() = default;
  virtual void RowReady(const std::string& row) = 0;
};

// The largest run accepted, so that a mistyped number gives an error, not a run that could never
// finish or fit in memory. A thousand times what the window's spinners offer per password and
// per run in rows; a hundred times in characters.
inline constexpr std::int64_t kMaxPasswordLength = 1'000'000;
inline constexpr std::int64_t kMaxRowCount = 10'000'000;
inline constexpr std::int64_t kMaxRunCharacters = 1'000'000'000;

// What a run makes, worked out once from the settings; every way of running reads it, and the
// window and the command line ask it before a run.
struct RunPlan {
  DrawMode mode = 0;                // from the ticked classes
  std::int64_t passwordLength = 0;  // the mask's length (up to its NUL) or the length, not below 0
  // Rows the run makes: the count, or none (in mask mode when the mask is empty, otherwise when
  // no class is ticked, and whenever the count is below 1).
  std::int64_t rows = 0;
  // Passwords the run draws: a short user list ends it at the first row without a name.
  std::int64_t passwords = 0;
  // Filled only for a run that makes rows: the most UTF-8 bytes a password takes (its length
  // when every character is ASCII), and the special set and, in mask mode, the mask as code
  // points up to their first NUL.
  std::int64_t passwordBytes = 0;
  std::u32string specialSet;
  std::u32string mask;
};

// Fails with a message naming the bound when the run exceeds one of the limits above, and when
// the special set or (in mask mode) the mask is not valid UTF-8 or holds a control character,
// which would break rows and files. A run that makes no rows is never refused, whatever the
// unused settings say.
RunPlan PlanRun(const GenerationSettings& settings);

// Builds row k around its password (the number and " - ", the user name and seven blanks) and
// reports it; a missing user name fails with "List index out of bounds (k-1)" before the report.
// Every way of making rows reports them through here. The last row is wiped when it goes.
class RowReporter {
 public:
  RowReporter(const GenerationSettings& settings, GenerationView& view)
      : settings_(settings), view_(view) {}
  ~RowReporter();
  RowReporter(const RowReporter&) = delete;
  RowReporter& operator=(const RowReporter&) = delete;

  void Report(std::int64_t k, std::string_view password);
  const std::string& Row() const { return row_; }

 private:
  const GenerationSettings& settings_;
  GenerationView& view_;
  std::string row_;
};

// Makes the rows, reports each to view and returns the last (empty when none was made).
// The caller has reseeded the source. Every source but the production one is drawn from in the
// plain order on the calling thread, so that tests can script each draw.
template <class Source>
std::string Run(const GenerationSettings& settings, GenerationView& view, Source& source) {
  const RunPlan plan = PlanRun(settings);
  const std::string specialSet = rtl::EncodeUtf8(plan.specialSet);  // for HasEveryClass
  CandidatePool pool;
  RowReporter reporter(settings, view);
  for (std::int64_t k = 1; k <= plan.rows; ++k) {
    std::string password;
    do {
      if (settings.maskMode) {
        password = PasswordFromMask(source, plan.mask, plan.mode, plan.specialSet, pool,
                                    settings.excludeSimilar);
        continue;
      }
      password.clear();
      password.reserve(static_cast<std::size_t>(plan.passwordBytes));
      for (std::int64_t i = 0; i < plan.passwordLength; ++i) {
        const char32_t c = NextCharacter(source, DrawRule::Mode(plan.mode), plan.specialSet, pool);
        rtl::AppendUtf8(password, settings.excludeSimilar ? ReplaceSimilar(source, c) : c);
      }
    } while (settings.eachClass && !HasEveryClass(password, settings.classSet, specialSet));
    reporter.Report(k, password);
  }
  return reporter.Row();
}

// The production source: the same rows, made by PasswordMaker (password_maker.h), on worker
// threads when the run is large enough, each worker with a source of its own keyed from the
// kernel (parallel_run.h). RowReady is still
// called on the calling thread, in row order, each row before the next is begun; a failure
// is the same, and a worker's failure reaches the caller.
class RandomSource;
std::string Run(const GenerationSettings& settings, GenerationView& view, RandomSource& source);

}  // namespace morvane::engine
