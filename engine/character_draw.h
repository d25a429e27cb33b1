#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

DrawMode DrawModeFor(ClassSet classSet);

// How one candidate is drawn: a class, a fixed character (mask literals) or a draw mode.
enum class RuleKind { Upper, Lower, Digit, Special, Literal, Mode };

struct DrawRule {
  RuleKind kind;
  int value = 0;  // the character of a Literal, the DrawMode of a Mode

  static constexpr DrawRule Class(RuleKind kind) { return {kind, 0}; }
  static constexpr DrawRule Literal(unsigned char c) { return {RuleKind::Literal, c}; }
  static constexpr DrawRule Mode(DrawMode mode) { return {RuleKind::Mode, mode}; }
  friend bool operator==(const DrawRule&, const DrawRule&) = default;
};

// Candidates of one output character; only the low 8 bits of a code form the character.
inline constexpr int kCandidateCount = 1000;
using CandidatePool = std::array<std::int32_t, kCandidateCount>;

// The special set's length counts up to its first NUL.
inline std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// One candidate by the rule. The special set must hold at least one character (before any NUL)
// whenever the rule can reach the Special class.
template <class Source>
std::int32_t DrawCandidate(Source& source, DrawRule rule, std::string_view specialSet) {
  const auto upper = [&] { return std::int32_t{'A'} + static_cast<std::int32_t>(source.Draw(26)); };
  const auto lower = [&] { return std::int32_t{'a'} + static_cast<std::int32_t>(source.Draw(26)); };
  const auto digit = [&] { return std::int32_t{'0'} + static_cast<std::int32_t>(source.Draw(10)); };
  const auto special = [&] {
    const std::uint32_t length = static_cast<std::uint32_t>(specialSet.size());
    return std::int32_t{static_cast<unsigned char>(specialSet[source.Draw(length)])};
  };

  switch (rule.kind) {
    case RuleKind::Upper:
      return upper();
    case RuleKind::Lower:
      return lower();
    case RuleKind::Digit:
      return digit();
    case RuleKind::Special:
      return special();
    case RuleKind::Literal:
      return rule.value;
    case RuleKind::Mode:
      break;
  }

  // Mixed modes draw a share r in 0 .. 99 first; the bounds below are the first r of each class.
  switch (rule.value) {
    case 0:
      return '*';
    case 1:
      return upper();
    case 2:
      return lower();
    case 3:
      return digit();
    case 4:
      return special();
  }
  const std::uint32_t r = source.Draw(100);
  switch (rule.value) {
    case 5:
      return r <= 50 ? upper() : lower();
    case 6:
      return r <= 50 ? upper() : digit();
    case 7:
      return r <= 50 ? upper() : special();
    case 8:
      return r <= 50 ? lower() : digit();
    case 9:
      return r <= 50 ? lower() : special();
    case 10:
      return r <= 50 ? digit() : special();
    case 11:
      return r <= 33 ? upper() : r <= 66 ? lower() : digit();
    case 12:
      return r <= 33 ? lower() : r <= 66 ? digit() : special();
    case 13:
      return r <= 33 ? digit() : r <= 66 ? special() : upper();
    case 14:
      return r <= 33 ? special() : r <= 66 ? upper() : lower();
    default:
      return r <= 25 ? upper() : r <= 50 ? lower() : r <= 75 ? digit() : special();
  }
}

// One output character: fill all 1000 candidates in order, then pick one of the first 999.
// The production source takes the overload below, which gives the same character from the same
// keystream with vector loops (pool_fill.h); every other source, scripted ones included, sees
// exactly the draws of this template.
template <class Source>
char NextCharacter(Source& source, DrawRule rule, std::string_view specialSet,
                   CandidatePool& pool) {
  specialSet = UpToNul(specialSet);
  for (auto& candidate : pool)
    candidate = DrawCandidate(source, rule, specialSet);
  const std::uint32_t pick = source.Draw(kCandidateCount - 1);
  return static_cast<char>(static_cast<unsigned char>(pool[pick] & 0xFF));
}

class RandomSource;
char NextCharacter(RandomSource& source, DrawRule rule, std::string_view specialSet,
                   CandidatePool& pool);

}  // namespace morvane::engine
