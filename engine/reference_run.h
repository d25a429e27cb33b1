// The reference run: the rows of a plan drawn the plain way, one Draw at a time, from any source.
// Tests drive it with scripted sources that check every draw in order, and hold the production
// run (Run(…, RandomSource&), parallel_run.cpp) and every fill path to its rows.
#pragma once

#include <string>

#include "engine/character_draw.h"
#include "engine/draw_options.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/minimum_counts.h"
#include "engine/pronounceable.h"
#include "engine/word_list.h"
#include "rtl/utf8.h"
#include "rtl/wipe.h"

namespace morvane::engine {

// Makes the rows, reports each to view and returns the last as text (empty when none was made).
// The caller has reseeded the source.
template <class Source>
std::string Run(const RunPlan& plan, GenerationView& view, Source& source) {
  CandidatePool pool;
  CountedClasses::Scratch scratch;
  CountedStrings::Scratch pronounceable;
  std::u32string spoken;
  RowReporter reporter(plan, view);
  std::string password;
  for (std::int64_t k = 1; k <= plan.rows; ++k) {
    if (const WordRules* words = plan.Words()) {
      password.resize(static_cast<std::size_t>(plan.passwordBytes));
      char* end = PutPassphrase(source, *words, password.data());
      password.resize(static_cast<std::size_t>(end - password.data()));
      reporter.Report(k, password);
      continue;
    }
    const CharacterRules& characters = *plan.Characters();
    password.clear();
    password.reserve(static_cast<std::size_t>(plan.passwordBytes));
    if (characters.pronounceable) {
      characters.pronounceable->Draw(source, pronounceable, spoken);
      for (const char32_t c : spoken)
        rtl::AppendUtf8(password, c);
      rtl::Wipe(spoken.data(), spoken.size() * sizeof(char32_t));
      spoken.clear();
    } else if (characters.counted) {
      // The first positions' classes, then each of their characters from its class alone, then
      // the positions left as the mode draws them.
      characters.counted->Draw(source, scratch);
      for (const CharacterClass c : scratch.classes) {
        AppendStretch(source, {DrawRule::Class(static_cast<RuleKind>(c)), 1}, characters.specialSet,
                      pool, characters.leftOut, password);
      }
      const std::int64_t left =
          characters.length - static_cast<std::int64_t>(scratch.classes.size());
      WipeClasses(scratch);
      AppendStretch(source, {characters.stretches.front().rule, left}, characters.specialSet, pool,
                    characters.leftOut, password);
    } else {
      AppendPassword(source, characters.stretches, characters.specialSet, pool, characters.leftOut,
                     password);
    }
    reporter.Report(k, password);
  }
  return reporter.LastRow();
}

}  // namespace morvane::engine
