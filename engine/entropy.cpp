#include "engine/entropy.h"

#include <cmath>
#include <map>
#include <vector>

#include "engine/draw_options.h"
#include "rtl/utf8.h"

namespace morvane::engine {

namespace {

// The chance of every character one draw can give.
using Distribution = std::map<char32_t, double>;

class Draws {
 public:
  explicit Draws(const CharacterRules& rules)
      : leftOut_(rules.leftOut), special_(rules.specialSet) {}

  // The characters of a class, each as often as a draw may pick it.
  std::u32string ClassCharacters(CharacterClass c) const {
    if (c == CharacterClass::Special)
      return special_;
    std::u32string characters;
    for (const char letter : leftOut_.Rest(c))
      characters += static_cast<char32_t>(letter);
    return characters;
  }

  // The distribution of one character by a rule: a mode's share of 100 for each of its classes,
  // then an even pick of the class's characters.
  Distribution Of(DrawRule rule) const {
    Distribution d;
    if (rule.kind == RuleKind::Literal) {
      d[static_cast<char32_t>(rule.value)] = 1;
      return d;
    }
    const DrawModeShape& shape = ShapeOf(rule);
    if (shape.classes == 0) {
      d[U'*'] = 1;
      return d;
    }
    for (int k = 0; k < shape.classes; ++k) {
      const std::uint32_t first = k == 0 ? 0 : shape.lastShare[k - 1] + 1;
      const std::uint32_t last = k + 1 == shape.classes ? 99 : shape.lastShare[k];
      const double share = (last - first + 1) / 100.0;
      const std::u32string characters = ClassCharacters(shape.order[k]);
      for (const char32_t c : characters)
        d[c] += share / static_cast<double>(characters.size());
    }
    return d;
  }

 private:
  const Exclusions& leftOut_;
  std::u32string special_;
};

double EntropyOf(const Distribution& d) {
  double bits = 0;
  for (const auto& [c, p] : d) {
    if (p > 0)
      bits -= p * std::log2(p);
  }
  return bits;
}

// With minimum counts. The classes of the positions and the characters drawn within them are
// apart (the plan keeps the classes from sharing a character), so the entropy is that of the
// class sequence plus, for each position, that of its class's draw. The sequence is uniform over
// the weighted sequences that meet the counts, a sequence s weighing the product of its classes'
// weights w: P(s) = w(s) / Total, so its entropy is log2 Total - sum over classes k of E[n_k]
// log2 w_k, and the draws within classes add sum over k of E[n_k] H_k.
double CountedEntropyOf(const CountedClasses& counted, const Draws& draws) {
  double bits = counted.Total().Log2();
  for (int k = 0; k < counted.Classes(); ++k) {
    Distribution within;
    const std::u32string characters = draws.ClassCharacters(counted.ClassAt(k));
    for (const char32_t c : characters)
      within[c] += 1.0 / static_cast<double>(characters.size());
    bits += counted.ExpectedCount(k) *
            (EntropyOf(within) - std::log2(static_cast<double>(counted.WeightAt(k))));
  }
  return bits;
}

}  // namespace

double PasswordEntropyBits(const RunPlan& plan) {
  // Every part of a passphrase is one even draw of its list, and no two draws read alike.
  if (const WordRules* words = plan.Words()) {
    if (!words->list)
      return 0;
    const auto bits = [](std::int64_t parts, std::size_t choices) {
      return static_cast<double>(parts) * std::log2(static_cast<double>(choices));
    };
    const std::int64_t separators = words->count - 1 + (words->Padded() ? 1 : 0);
    return bits(words->count, words->list->Size()) + bits(separators, words->separators->Size()) +
           bits(words->padDigits, DigitList().Size()) +
           (words->symbols ? bits(words->padSymbols, words->symbols->Size()) : 0.0);
  }
  const CharacterRules& rules = *plan.Characters();
  if (rules.stretches.empty())
    return 0;
  const Draws draws(rules);
  // Every pronounceable string equally likely.
  if (rules.pronounceable)
    return rules.pronounceable->Total().Log2();
  if (rules.counted)
    return CountedEntropyOf(*rules.counted, draws);
  double bits = 0;
  for (const Stretch& stretch : rules.stretches)
    bits += static_cast<double>(stretch.length) * EntropyOf(draws.Of(stretch.rule));
  return bits;
}

}  // namespace morvane::engine
