/*
 * Works out once which characters a run leaves out and what each letter or digit class still
 * holds, then uses that to filter the special set, find a class left empty, and name it for a
 * refusal. The constructor sorts its characters for LeavesOut's binary search and fills the ASCII
 * flags and per-class rests that ReplaceLeftOut reads per character.
 */
#include "engine/draw_options.h"

#include <algorithm>
#include <bit>

namespace morvane::engine {

Exclusions::Exclusions(std::u32string_view given, bool similar) : characters_(given) {
  if (similar) {
    for (const char c : kSimilarCharacters)
      characters_ += static_cast<char32_t>(c);
  }
  // Sorting then erasing adjacent repeats leaves each character once in code order, which
  // LeavesOut's binary search and Characters both need.
  std::sort(characters_.begin(), characters_.end());
  characters_.erase(std::unique(characters_.begin(), characters_.end()), characters_.end());
  for (int k = 0; k < 3; ++k) {
    // Codes rise with i, so each rest keeps code order.
    for (std::uint32_t i = 0; i < kClassCodeCount[k]; ++i) {
      const auto c = static_cast<char32_t>(kClassFirstCode[k]) + i;
      if (LeavesOut(c))
        leftOutAscii_[c] = true;
      else
        rest_[k] += static_cast<char>(c);
    }
  }
}

bool Exclusions::LeavesOut(char32_t c) const {
  return std::binary_search(characters_.begin(), characters_.end(), c);
}

std::string_view Exclusions::Rest(CharacterClass c) const {
  // Clamping keeps the index within the three rests.
  return rest_[std::min<std::size_t>(static_cast<std::size_t>(c), 2)];
}

std::u32string SpecialSetToDraw(std::u32string_view specialSet, const Exclusions& leftOut) {
  std::u32string set(specialSet);
  // With nothing left out the copy is returned as is, skipping a search per character.
  if (leftOut.Any())
    std::erase_if(set, [&](char32_t c) { return leftOut.LeavesOut(c); });
  return set;
}

std::optional<CharacterClass> ClassLeftEmpty(DrawRule rule, const Exclusions& leftOut,
                                             std::u32string_view specialSet) {
  if (rule.kind == RuleKind::Literal)
    return std::nullopt;
  const DrawModeShape& shape = ShapeOf(rule);
  for (int k = 0; k < shape.classes; ++k) {
    const CharacterClass c = shape.order[k];
    // Special is judged by the set passed in, already filtered, since the rests hold only letter
    // and digit classes.
    if (c == CharacterClass::Special ? specialSet.empty() : leftOut.Rest(c).empty())
      return c;
  }
  return std::nullopt;
}

std::string LeftEmptyMessage(CharacterClass c) {
  switch (c) {
    case CharacterClass::Upper:
      return "Every upper-case letter is left out";
    case CharacterClass::Lower:
      return "Every lower-case letter is left out";
    case CharacterClass::Digit:
      return "Every digit is left out";
    case CharacterClass::Special:
      break;
  }
  // Special, and any value the switch does not name, ends here.
  return "Every character of the special set is left out";
}

bool HasEveryClass(std::string_view password, ClassSet classSet, std::string_view specialSet) {
  ClassSet held = 0;
  for (const char c : password) {
    if (c >= 'A' && c <= 'Z')
      held |= kUpper;
    if (c >= 'a' && c <= 'z')
      held |= kLower;
    if (c >= '0' && c <= '9')
      held |= kDigit;
    // Byte by byte: a password in length mode holds only letters, digits and characters of the
    // set, so a byte of the set's is a character of the set's, in UTF-8 as in single bytes.
    if (specialSet.find(c) != std::string_view::npos)
      held |= kSpecial;
  }
  // Masking with 15 keeps only the four class bits, so bits above them never demand a class.
  return (held & classSet) == (classSet & 15u);
}

int ClassCount(ClassSet classSet) {
  return std::popcount(classSet & 15u);
}

}  // namespace morvane::engine
