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
    if (const WordRules* words = plan.Words()) {
      password.resize(static_cast<std::size_t>(plan.passwordBytes));
      char* end =
          PutPassphrase(source, *words->list, words->count, words->separator, password.data());
      password.resize(static_cast<std::size_t>(end - password.data()));
      reporter.Report(k, password);
      continue;
    }
    const CharacterRules& characters = *plan.Characters();
    do {
      password.clear();
      password.reserve(static_cast<std::size_t>(plan.passwordBytes));
      AppendPassword(source, characters.stretches, characters.specialSet, pool, characters.leftOut,
                     password);
    } while (characters.eachClass &&
             !HasEveryClass(password, characters.classSet, characters.specialSetText));
    reporter.Report(k, password);
  }
  return reporter.LastRow();
}

}  // namespace morvane::engine
