#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/utf8.h"

namespace morvane::engine {

// The classes the user ticks, as bits.
using ClassSet = unsigned;
inline constexpr ClassSet kUpper = 1;
inline constexpr ClassSet kLower = 2;
inline constexpr ClassSet kDigit = 4;
inline constexpr ClassSet kSpecial = 8;

// The special set a new window starts with and Defaults restores (25 characters).
inline constexpr std::string_view kDefaultSpecialSet = "~!#$%^&*()_+`-=,./\\<>?|:;";

// 0 .. 15: which rule draws a character for a class set.
using DrawMode = int;

// The four classes, in the order of their ClassSet bits.
enum class CharacterClass : std::uint8_t { Upper, Lower, Digit, Special };

// How a draw mode draws a candidate: mode 0 draws nothing and gives "*"; a single class draws
// from that class; a mixed mode first draws a share r = Draw(100), and the first of its classes
// whose last share is at least r draws the character.
struct DrawModeShape {
  int classes;                             // 0 .. 4
  std::array<CharacterClass, 4> order;     // in the order of their shares
  std::array<std::uint32_t, 3> lastShare;  // the last r of each class but the last
};

// Every draw mode's rule, the one place it is written: the engine's draws, the prepared rules
// and the vector fills all read it.
inline constexpr std::array<DrawModeShape, 16> kDrawModes = [] {
  using enum CharacterClass;
  return std::array<DrawModeShape, 16>{{
      {0, {}, {}},
      {1, {Upper}, {}},
      {1, {Lower}, {}},
      {1, {Digit}, {}},
      {1, {Special}, {}},
      {2, {Upper, Lower}, {50}},
      {2, {Upper, Digit}, {50}},
      {2, {Upper, Special}, {50}},
      {2, {Lower, Digit}, {50}},
      {2, {Lower, Special}, {50}},
      {2, {Digit, Special}, {50}},
      {3, {Upper, Lower, Digit}, {33, 66}},
      {3, {Lower, Digit, Special}, {33, 66}},
      {3, {Digit, Special, Upper}, {33, 66}},
      {3, {Special, Upper, Lower}, {33, 66}},
      {4, {Upper, Lower, Digit, Special}, {25, 50, 75}},
  }};
}();

// The draw mode whose classes are those of the class set (bits above the four are ignored).
constexpr DrawMode DrawModeFor(ClassSet classSet) {
  for (DrawMode mode = 0; mode < 16; ++mode) {
    ClassSet classes = 0;
    for (int k = 0; k < kDrawModes[mode].classes; ++k)
      classes |= 1u << static_cast<unsigned>(kDrawModes[mode].order[k]);
    if (classes == (classSet & 15u))
      return mode;
  }
  return 0;
}

// Every class set has a mode of its own.
static_assert([] {
  bool reached[16] = {};
  for (ClassSet classSet = 0; classSet < 16; ++classSet)
    reached[DrawModeFor(classSet)] = true;
  for (const bool r : reached) {
    if (!r)
      return false;
  }
  return true;
}());

// The class a share picks in a mode of several classes.
constexpr int ClassIndexOfShare(const DrawModeShape& mode, std::uint32_t share) {
  int index = 0;
  while (index + 1 < mode.classes && share > mode.lastShare[index])
    ++index;
  return index;
}

// How one candidate is drawn: a class, a fixed character (mask literals) or a draw mode.
// The four classes come first, in the order of CharacterClass.
enum class RuleKind { Upper, Lower, Digit, Special, Literal, Mode };

struct DrawRule {
  RuleKind kind;
  int value = 0;  // the character of a Literal, the DrawMode of a Mode

  static constexpr DrawRule Class(RuleKind kind) { return {kind, 0}; }
  static constexpr DrawRule Literal(char32_t c) { return {RuleKind::Literal, static_cast<int>(c)}; }
  static constexpr DrawRule Mode(DrawMode mode) { return {RuleKind::Mode, mode}; }
  friend bool operator==(const DrawRule&, const DrawRule&) = default;
};

static_assert(static_cast<int>(RuleKind::Special) == static_cast<int>(CharacterClass::Special));

// The shape a rule other than a Literal draws by: a class draws as the mode of that class alone
// (1 .. 4); a mode outside 0 .. 15 draws as mode 15.
constexpr const DrawModeShape& ShapeOf(DrawRule rule) {
  if (rule.kind != RuleKind::Mode)
    return kDrawModes[1 + static_cast<int>(rule.kind)];
  return kDrawModes[rule.value >= 0 && rule.value <= 15 ? rule.value : 15];
}

// Whether a draw by rule can take a character of the special set.
constexpr bool DrawsFromSpecialSet(DrawRule rule) {
  if (rule.kind == RuleKind::Literal)
    return false;
  const DrawModeShape& shape = ShapeOf(rule);
  for (int k = 0; k < shape.classes; ++k) {
    if (shape.order[k] == CharacterClass::Special)
      return true;
  }
  return false;
}

// The codes of the first three classes: first, first + 1, ... for count codes.
inline constexpr std::array<std::int32_t, 3> kClassFirstCode = {'A', 'a', '0'};
inline constexpr std::array<std::uint32_t, 3> kClassCodeCount = {26, 26, 10};

// Candidates of one output character, as code points.
inline constexpr int kCandidateCount = 1000;
using CandidatePool = std::array<std::int32_t, kCandidateCount>;

// The special set's length counts up to its first NUL.
inline std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}
inline std::u32string_view UpToNul(std::u32string_view text) {
  return text.substr(0, text.find(U'\0'));
}

// One character of a class. The special set is code points: Draw(length) picks a character,
// however many bytes it takes in UTF-8.
template <class Source>
std::int32_t DrawClass(Source& source, CharacterClass c, std::u32string_view specialSet) {
  if (c == CharacterClass::Special) {
    const std::uint32_t length = static_cast<std::uint32_t>(specialSet.size());
    return static_cast<std::int32_t>(specialSet[source.Draw(length)]);
  }
  const auto k = static_cast<std::size_t>(c);
  return kClassFirstCode[k] + static_cast<std::int32_t>(source.Draw(kClassCodeCount[k]));
}

// One candidate by the rule. The special set must hold at least one character (before any NUL)
// whenever the rule can reach the Special class.
template <class Source>
std::int32_t DrawCandidate(Source& source, DrawRule rule, std::u32string_view specialSet) {
  if (rule.kind == RuleKind::Literal)
    return rule.value;
  const DrawModeShape& mode = ShapeOf(rule);
  switch (mode.classes) {
    case 0:
      return '*';
    case 1:
      return DrawClass(source, mode.order[0], specialSet);
    default:
      return DrawClass(source, mode.order[ClassIndexOfShare(mode, source.Draw(100))], specialSet);
  }
}

// One output character: fill all 1000 candidates in order, then pick one of the first 999.
// This is the reference for every source, scripted ones included: it makes exactly these draws
// in this order. Production runs make the same characters from the same keystream with vector
// loops (password_maker.h).
template <class Source>
char32_t NextCharacter(Source& source, DrawRule rule, std::u32string_view specialSet,
                       CandidatePool& pool) {
  specialSet = UpToNul(specialSet);
  for (auto& candidate : pool)
    candidate = DrawCandidate(source, rule, specialSet);
  const std::uint32_t pick = source.Draw(kCandidateCount - 1);
  return static_cast<char32_t>(pool[pick]);
}

// The same with the special set as UTF-8 text; fails when it is not valid UTF-8.
template <class Source>
std::int32_t DrawCandidate(Source& source, DrawRule rule, std::string_view specialSet) {
  return DrawCandidate(source, rule, rtl::CodePointsOf(UpToNul(specialSet), "The special set"));
}
template <class Source>
char32_t NextCharacter(Source& source, DrawRule rule, std::string_view specialSet,
                       CandidatePool& pool) {
  return NextCharacter(source, rule, rtl::CodePointsOf(UpToNul(specialSet), "The special set"),
                       pool);
}

}  // namespace morvane::engine
