// The reference run: the rows of a plan drawn the plain way, one Draw at a time, from any source.
// Tests drive it with scripted sources that check every draw in order, and hold the production
// run (Run(…, RandomSource&), parallel_run.cpp) and every fill path to its rows.
#pragma once

#include <string>

#include "engine/character_draw.h"
#include "engine/draw_options.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/word_list.h"
#include "rtl/utf8.h"

namespace morvane::engine {

// Makes the rows, reports each to view and returns the last as text (empty when none was made).
// The caller has reseeded the source.
template <class Source>
std::string Run(const RunPlan& plan, GenerationView& view, Source& source) {
  CandidatePool pool;
  RowReporter reporter(plan, view);
  std::string password;
  for (std::int64_t k = 1; k <= plan.rows; ++k) {
    if (plan.wordMode) {
      password.resize(static_cast<std::size_t>(plan.passwordBytes));
      char* end =
          PutPassphrase(source, *plan.words, plan.passwordLength, plan.separator, password.data());
      password.resize(static_cast<std::size_t>(end - password.data()));
      reporter.Report(k, password);
      continue;
    }
    do {
      if (plan.maskMode) {
        password =
            PasswordFromMask(source, plan.mask, plan.mode, plan.specialSet, pool, &plan.leftOut);
        continue;
      }
      password.clear();
      password.reserve(static_cast<std::size_t>(plan.passwordBytes));
      for (std::int64_t i = 0; i < plan.passwordLength; ++i) {
        const char32_t c = NextCharacter(source, DrawRule::Mode(plan.mode), plan.specialSet, pool);
        rtl::AppendUtf8(password, plan.leftOut.Any() ? ReplaceLeftOut(source, c, plan.leftOut) : c);
      }
    } while (plan.eachClass && !HasEveryClass(password, plan.classSet, plan.specialSetText));
    reporter.Report(k, password);
  }
  return reporter.LastRow();
}

}  // namespace morvane::engine
