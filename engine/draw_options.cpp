#include "engine/draw_options.h"

#include <bit>

namespace morvane::engine {

namespace {

constexpr std::string_view kUpperCase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLowerCase = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kUpperCaseUnlike = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kLowerCaseUnlike = "abcdefghijkmnpqrstuvwxyz";
constexpr std::string_view kDigitsUnlike = "23456789";

constexpr bool LeavesOutTheLookAlikes(std::string_view all, std::string_view rest) {
  std::size_t r = 0;
  for (const char c : all) {
    if (IsSimilar(static_cast<unsigned char>(c)))
      continue;
    if (r == rest.size() || rest[r] != c)
      return false;
    ++r;
  }
  return r == rest.size();
}
static_assert(LeavesOutTheLookAlikes(kUpperCase, kUpperCaseUnlike));
static_assert(LeavesOutTheLookAlikes(kLowerCase, kLowerCaseUnlike));
static_assert(LeavesOutTheLookAlikes(kDigits, kDigitsUnlike));

}  // namespace

std::string_view ClassCharacters(CharacterClass c, bool excludeSimilar) {
  switch (c) {
    case CharacterClass::Upper:
      return excludeSimilar ? kUpperCaseUnlike : kUpperCase;
    case CharacterClass::Lower:
      return excludeSimilar ? kLowerCaseUnlike : kLowerCase;
    case CharacterClass::Digit:
    case CharacterClass::Special:
      break;
  }
  return excludeSimilar ? kDigitsUnlike : kDigits;
}

std::u32string SpecialSetToDraw(std::u32string_view specialSet, bool excludeSimilar) {
  std::u32string set(specialSet);
  if (excludeSimilar)
    std::erase_if(set, IsSimilar);
  return set;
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
  return (held & classSet) == (classSet & 15u);
}

int ClassCount(ClassSet classSet) {
  return std::popcount(classSet & 15u);
}

}  // namespace morvane::engine
