#include "engine/entropy.h"

#include <bit>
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

// For length mode with every class at least once. The draw is repeated until the password holds
// a character of each chosen class, so an accepted password w has the chance p(w) / A, where A is
// the chance to accept. With n characters drawn alike, inclusion and exclusion over the sets T of
// classes a password misses (S_T: the characters of none of them) give
//   A = sum over T of (-1)^|T| Q(S_T)^n,
//   sum over accepted w of p(w) log p(w) = sum over T of (-1)^|T| n Q(S_T)^(n-1) E(S_T),
// with Q(S) the chance of a character in S and E(S) the sum of q log q over S.
struct EveryClass {
  double chance = 1;
  double bits = 0;
};

EveryClass EveryClassOf(const CharacterRules& rules, const Draws& draws) {
  // Every class at least once has one stretch, of the ticked classes' rule.
  const Distribution d = draws.Of(rules.stretches.front().rule);
  std::vector<std::u32string> members;
  for (int c = 0; c < 4; ++c) {
    if (rules.classSet & (1u << c))
      members.push_back(draws.ClassCharacters(static_cast<CharacterClass>(c)));
  }
  const double n = static_cast<double>(rules.length);
  EveryClass result;
  double sumPLogP = 0;
  result.chance = 0;
  for (unsigned missed = 0; missed < (1u << members.size()); ++missed) {
    double q = 0;
    double e = 0;
    for (const auto& [c, p] : d) {
      bool inMissedClass = false;
      for (std::size_t k = 0; k < members.size(); ++k) {
        if ((missed & (1u << k)) && members[k].find(c) != std::u32string::npos)
          inMissedClass = true;
      }
      if (!inMissedClass && p > 0) {
        q += p;
        e += p * std::log2(p);
      }
    }
    const double sign = std::popcount(missed) % 2 == 0 ? 1 : -1;
    result.chance += sign * std::pow(q, n);
    if (q > 0)
      sumPLogP += sign * n * std::pow(q, n - 1) * e;
  }
  if (result.chance > 0)
    result.bits = -sumPLogP / result.chance + std::log2(result.chance);
  return result;
}

}  // namespace

double PasswordEntropyBits(const RunPlan& plan) {
  // Every word equally likely, each drawn alone.
  if (const WordRules* words = plan.Words()) {
    if (!words->list)
      return 0;
    return static_cast<double>(words->count) * std::log2(static_cast<double>(words->list->Size()));
  }
  const CharacterRules& rules = *plan.Characters();
  if (rules.stretches.empty())
    return 0;
  const Draws draws(rules);
  if (rules.eachClass)
    return EveryClassOf(rules, draws).bits;
  double bits = 0;
  for (const Stretch& stretch : rules.stretches)
    bits += static_cast<double>(stretch.length) * EntropyOf(draws.Of(stretch.rule));
  return bits;
}

}  // namespace morvane::engine
