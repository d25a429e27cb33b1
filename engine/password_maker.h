#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/pool_fill.h"

namespace morvane::engine {

class RandomSource;

// The production path: makes a run's passwords from the production source, filling each pool on
// the fastest vector path (pool_fill.h). From the same keystream it makes exactly the characters
// of the template (NextCharacter, PasswordFromMask), which stays the reference. Every rule is
// prepared once, when the maker is made.
class PasswordMaker {
 public:
  // Fills the pools on path where the machine has it, otherwise on the scalar path.
  explicit PasswordMaker(const RunPlan& plan, FillPath path = FastestFillPath());
  ~PasswordMaker();
  PasswordMaker(const PasswordMaker&) = delete;
  PasswordMaker& operator=(const PasswordMaker&) = delete;

  // The most bytes a password takes in UTF-8: the room Make needs.
  std::size_t Bytes() const { return bytes_; }

  // The next password as UTF-8 into out[0 .. Bytes()); returns its length in bytes.
  std::size_t Make(RandomSource& source, char* out);

 private:
  char32_t NextCharacter(RandomSource& source, const PreparedRule& rule);

  // What the run draws from, and how (draw_options.h).
  const RunPlan& plan_;
  const CharacterRules* characters_;  // null for passphrases
  DrawTables tables_;
  FillPath path_;
  std::size_t bytes_;
  // Each stretch of positions with its rule, prepared once for each distinct rule.
  struct PreparedStretch {
    const PreparedRule* rule;
    std::int64_t length;
  };
  std::map<std::pair<RuleKind, int>, std::unique_ptr<PreparedRule>> rules_;
  std::vector<PreparedStretch> stretches_;
  // With minimum counts: the rule of each class (by CharacterClass), and what a draw of the
  // classes works in.
  std::array<const PreparedRule*, 4> classRules_{};
  CountedClasses::Scratch scratch_;
  // Pronounceable passwords: what a draw works in.
  CountedStrings::Scratch pronounceable_;
  std::u32string drawn_;
  PoolRecord pool_;
};

}  // namespace morvane::engine
