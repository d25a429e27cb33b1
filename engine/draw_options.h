#pragma once

// Two ways to narrow what a run draws, for the command line (the window uses neither):
// - leaving out look-alike characters: they leave every class and the special set before
//   drawing. The special set is simply filtered; a look-alike letter or digit that a class draws
//   is drawn again from the rest of its class (ReplaceSimilar), so every class keeps its share
//   and draws evenly from what it still holds.
// - every class at least once: a whole password is drawn as usual and drawn again until it holds
//   a character of every chosen class (HasEveryClass), so every acceptable password keeps its
//   relative probability.

#include <cstdint>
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

// The letters or digits a class other than Special draws from, in code order; without the
// look-alikes when asked.
std::string_view ClassCharacters(CharacterClass c, bool excludeSimilar);

// The special set a run draws from; without the look-alikes when asked.
std::u32string SpecialSetToDraw(std::u32string_view specialSet, bool excludeSimilar);

// A character a class (not a mask literal) drew, with look-alikes left out: a look-alike letter
// or digit is drawn again, evenly, from the rest of its class. The special set to draw from holds
// no look-alikes, so every look-alike letter or digit came from its class.
template <class Source, class Char>
Char ReplaceSimilar(Source& source, Char c) {
  if (!IsSimilar(static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c))))
    return c;
  CharacterClass drawnFrom = CharacterClass::Digit;
  if (c >= 'A' && c <= 'Z')
    drawnFrom = CharacterClass::Upper;
  else if (c >= 'a' && c <= 'z')
    drawnFrom = CharacterClass::Lower;
  else if (c < '0' || c > '9')
    return c;  // a quote or the bar: only the special set has them, and it holds none of them
  const std::string_view rest = ClassCharacters(drawnFrom, true);
  return static_cast<Char>(rest[source.Draw(static_cast<std::uint32_t>(rest.size()))]);
}

// Whether the password holds a character of every class in classSet: an upper-case letter, a
// lower-case letter, a digit, a character of specialSet (the set the run draws from).
bool HasEveryClass(std::string_view password, ClassSet classSet, std::string_view specialSet);

// The number of classes in a class set.
int ClassCount(ClassSet classSet);

}  // namespace morvane::engine
