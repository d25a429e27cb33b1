#pragma once

// Two ways to narrow what a run draws, for the command line (the window uses neither):
// - leaving out characters (the look-alikes, and any the user names): they leave every class and
//   the special set before drawing. The special set is simply filtered; a left-out letter or
//   digit that a class draws is drawn again from the rest of its class (ReplaceLeftOut), so every
//   class keeps its share and draws evenly from what it still holds. Mask literals stay.
// - every class at least once, and minimum counts per class (minimum_counts.h): the classes of a
//   password are drawn exactly from the run's own distribution given the counts, and each
//   character from its class; HasEveryClass tells whether a password holds every class.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/character_draw.h"

namespace morvane::engine {

// Characters that are easily taken for one another: zero and the letter O, one, the letters l
// and I and the bar, and the two single quotes.
inline constexpr std::string_view kSimilarCharacters = "0Oo1lI|`'";

constexpr bool IsSimilar(char32_t c) {
  return c < 0x80 && kSimilarCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

// The characters a run leaves out, worked out once, and what each letter or digit class still
// holds.
class Exclusions {
 public:
  Exclusions() : Exclusions(U"", false) {}
  // The characters given (code points, in any order, repeats allowed), and the look-alikes when
  // asked.
  Exclusions(std::u32string_view given, bool similar);

  // Whether any character is left out.
  bool Any() const { return !characters_.empty(); }
  // Every character left out, in code order, each once.
  const std::u32string& Characters() const { return characters_; }
  bool LeavesOut(char32_t c) const;
  // The letters or digits a class other than Special still draws from, in code order.
  std::string_view Rest(CharacterClass c) const;
  // Whether c is a letter or digit a class draws that is left out: the hot path's test.
  bool LeavesOutClassCharacter(char32_t c) const { return c < 0x80 && leftOutAscii_[c]; }

 private:
  std::u32string characters_;
  std::array<std::string, 3> rest_;
  std::array<bool, 0x80> leftOutAscii_{};
};

// The special set a run draws from, without the characters left out.
std::u32string SpecialSetToDraw(std::u32string_view specialSet, const Exclusions& leftOut);

// A character a class (not a mask literal) drew, with characters left out: a left-out letter or
// digit is drawn again, evenly, from the rest of its class. The special set to draw from holds
// none of them, so every left-out character drawn came from a letter or digit class, and a class
// is drawn from only while it holds a character.
template <class Source, class Char>
Char ReplaceLeftOut(Source& source, Char c, const Exclusions& leftOut) {
  const auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c));
  if (!leftOut.LeavesOutClassCharacter(code))
    return c;
  CharacterClass drawnFrom = CharacterClass::Digit;
  if (code >= 'A' && code <= 'Z')
    drawnFrom = CharacterClass::Upper;
  else if (code >= 'a' && code <= 'z')
    drawnFrom = CharacterClass::Lower;
  const std::string_view rest = leftOut.Rest(drawnFrom);
  return static_cast<Char>(rest[source.Draw(static_cast<std::uint32_t>(rest.size()))]);
}

// The first class a rule draws from that holds no character once the characters are left out
// (specialSet is the set to draw from, already without them); nullopt when every one holds some.
std::optional<CharacterClass> ClassLeftEmpty(DrawRule rule, const Exclusions& leftOut,
                                             std::u32string_view specialSet);

// Names the class for a refusal: "Every upper-case letter is left out", ...
std::string LeftEmptyMessage(CharacterClass c);

// Whether the password holds a character of every class in classSet: an upper-case letter, a
// lower-case letter, a digit, a character of specialSet (the set the run draws from).
bool HasEveryClass(std::string_view password, ClassSet classSet, std::string_view specialSet);

// The number of classes in a class set.
int ClassCount(ClassSet classSet);

}  // namespace morvane::engine
