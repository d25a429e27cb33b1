#include "engine/character_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/engine/scripted_source.h"
#include "tests/support/scripts.h"

namespace morvane::engine {
namespace {

using testing::ScriptClassCharacter;
using testing::ScriptedSource;
using testing::ScriptMixedCharacter;
using testing::ScriptPickOnly;

TEST(DrawModeFor, MapsEveryClassSet) {
  // class set (Upper 1, Lower 2, Digit 4, Special 8) -> draw mode
  const std::pair<ClassSet, DrawMode> kTable[] = {
      {0, 0}, {1, 1}, {2, 2},  {3, 5},   {4, 3},   {5, 6},   {6, 8},   {7, 11},
      {8, 4}, {9, 7}, {10, 9}, {11, 14}, {12, 10}, {13, 13}, {14, 12}, {15, 15},
  };
  for (const auto& [classSet, mode] : kTable) {
    EXPECT_EQ(DrawModeFor(classSet), mode) << "class set " << classSet;
  }
}

// The four classes, each with the n it draws from and the character a value gives.
enum class Class { Upper, Lower, Digit, Special };

// Three characters, so that the Special class draws from an n no other class uses.
constexpr std::string_view kSpecials = "!%&";

std::uint32_t RangeOf(Class c) {
  switch (c) {
    case Class::Upper:
    case Class::Lower:
      return 26;
    case Class::Digit:
      return 10;
    case Class::Special:
      return static_cast<std::uint32_t>(kSpecials.size());
  }
  return 0;
}

std::int32_t CodeOf(Class c, std::uint32_t value) {
  switch (c) {
    case Class::Upper:
      return 'A' + static_cast<std::int32_t>(value);
    case Class::Lower:
      return 'a' + static_cast<std::int32_t>(value);
    case Class::Digit:
      return '0' + static_cast<std::int32_t>(value);
    case Class::Special:
      return kSpecials[value];
  }
  return 0;
}

TEST(DrawCandidate, ClassRulesMakeOneDrawOfTheirRange) {
  struct Case {
    DrawRule rule;
    std::uint32_t n;
    std::uint32_t value;
    char expected;
  };
  const Case kCases[] = {
      {DrawRule::Class(RuleKind::Upper), 26, 0, 'A'},
      {DrawRule::Class(RuleKind::Upper), 26, 25, 'Z'},
      {DrawRule::Class(RuleKind::Lower), 26, 0, 'a'},
      {DrawRule::Class(RuleKind::Lower), 26, 25, 'z'},
      {DrawRule::Class(RuleKind::Digit), 10, 0, '0'},
      {DrawRule::Class(RuleKind::Digit), 10, 9, '9'},
      {DrawRule::Class(RuleKind::Special), 3, 0, '!'},
      {DrawRule::Class(RuleKind::Special), 3, 2, '&'},
      // The single-class modes draw no share first.
      {DrawRule::Mode(1), 26, 7, 'H'},
      {DrawRule::Mode(2), 26, 7, 'h'},
      {DrawRule::Mode(3), 10, 7, '7'},
      {DrawRule::Mode(4), 3, 1, '%'},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "rule kind " << static_cast<int>(c.rule.kind) << " value "
                                      << c.rule.value << ", Draw(" << c.n << ") = " << c.value);
    ScriptedSource source;
    source.Then(c.n, c.value);
    EXPECT_EQ(DrawCandidate(source, c.rule, kSpecials), c.expected);
  }
}

TEST(DrawCandidate, ModeZeroAndLiteralsDrawNothing) {
  ScriptedSource source;  // an empty script: any draw fails
  EXPECT_EQ(DrawCandidate(source, DrawRule::Mode(0), kSpecials), '*');
  EXPECT_EQ(DrawCandidate(source, DrawRule::Literal('q'), kSpecials), 'q');
  EXPECT_EQ(DrawCandidate(source, DrawRule::Literal(0xE9), kSpecials), 0xE9);
}

// Each mixed mode draws a share r = Draw(100) first; its classes take the ranges of r below in
// the mode's own order. Both ends of every range are checked, so a bound off by one is caught.
TEST(DrawCandidate, MixedModesSplitTheShareAtTheirBounds) {
  using enum Class;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> kTwo = {{0, 50}, {51, 99}};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> kThree = {{0, 33}, {34, 66}, {67, 99}};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> kFour = {
      {0, 25}, {26, 50}, {51, 75}, {76, 99}};
  const std::pair<DrawMode, std::vector<Class>> kModes[] = {
      {5, {Upper, Lower}},
      {6, {Upper, Digit}},
      {7, {Upper, Special}},
      {8, {Lower, Digit}},
      {9, {Lower, Special}},
      {10, {Digit, Special}},
      {11, {Upper, Lower, Digit}},
      {12, {Lower, Digit, Special}},
      {13, {Digit, Special, Upper}},
      {14, {Special, Upper, Lower}},
      {15, {Upper, Lower, Digit, Special}},
  };
  for (const auto& [mode, order] : kModes) {
    const auto& ranges = order.size() == 2 ? kTwo : order.size() == 3 ? kThree : kFour;
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (const std::uint32_t share : {ranges[i].first, ranges[i].second}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << ", r = " << share);
        const std::uint32_t value = RangeOf(order[i]) - 1;  // the class's last character
        ScriptedSource source;
        source.Then(100, share).Then(RangeOf(order[i]), value);
        EXPECT_EQ(DrawCandidate(source, DrawRule::Mode(mode), kSpecials), CodeOf(order[i], value));
      }
    }
  }
}

TEST(NextCharacter, CostsTheDrawsOfAThousandCandidatesAndOnePick) {
  struct Case {
    const char* name;
    DrawRule rule;
    void (*script)(ScriptedSource&);
    std::size_t draws;
    char expected;
  };
  const Case kCases[] = {
      {"mode 5", DrawRule::Mode(5), [](ScriptedSource& s) { ScriptMixedCharacter(s, 51, 26, 3); },
       2001, 'd'},
      {"mode 15", DrawRule::Mode(15), [](ScriptedSource& s) { ScriptMixedCharacter(s, 99, 3, 1); },
       2001, '%'},
      {"mode 2", DrawRule::Mode(2), [](ScriptedSource& s) { ScriptClassCharacter(s, 26, 4); }, 1001,
       'e'},
      {"class Digit", DrawRule::Class(RuleKind::Digit),
       [](ScriptedSource& s) { ScriptClassCharacter(s, 10, 4); }, 1001, '4'},
      {"mode 0", DrawRule::Mode(0), [](ScriptedSource& s) { ScriptPickOnly(s, 998); }, 1, '*'},
      {"literal", DrawRule::Literal('-'), [](ScriptedSource& s) { ScriptPickOnly(s, 0); }, 1, '-'},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;
    c.script(source);
    CandidatePool pool;
    EXPECT_EQ(NextCharacter(source, c.rule, kSpecials, pool), c.expected);
    EXPECT_EQ(source.DrawsMade(), c.draws);
  }
}

// Candidate i is the letter 'a' + i % 25, except the last (index 999), which alone is 'z': the
// pick must return candidate p for p = Draw(999), and can never return the 'z'.
TEST(NextCharacter, ReturnsThePickedCandidateAndNeverTheLast) {
  for (const std::uint32_t pick : {0u, 1u, 26u, 997u, 998u}) {
    SCOPED_TRACE(::testing::Message() << "pick " << pick);
    ScriptedSource source;
    for (std::uint32_t i = 0; i < 999; ++i)
      source.Then(26, i % 25);
    source.Then(26, 25).Then(999, pick);
    CandidatePool pool;
    pool.fill(-1);
    EXPECT_EQ(NextCharacter(source, DrawRule::Class(RuleKind::Lower), kSpecials, pool),
              static_cast<char>('a' + pick % 25));
    // The pool holds the candidates in the order they were drawn.
    for (std::size_t i = 0; i < pool.size(); ++i) {
      ASSERT_EQ(pool[i], i < 999 ? 'a' + static_cast<int>(i % 25) : 'z') << "candidate " << i;
    }
  }
}

TEST(NextCharacter, SpecialClassDrawsFromTheSetUpToItsFirstNul) {
  struct Case {
    std::string specialSet;
    std::uint32_t n;
    std::uint32_t value;
    char32_t expected;
  };
  const Case kCases[] = {
      {"?", 1, 0, '?'},
      {"aab", 3, 1, 'a'},  // a character twice in the set is two of its draws
      {"aab", 3, 2, 'b'},
      {std::string("ab\0cd", 5), 2, 1, 'b'},
      {std::string("x\0", 2), 1, 0, 'x'},
      {"A1", 2, 1, '1'},  // digits and letters in the set come out as Special characters
      {"\xC3\xA9\xC3\xBF", 2, 1, U'\u00FF'},  // Draw(L) counts characters, not bytes
  };
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (const auto& script : morvane::testing::kScriptTexts) {
    const auto n = static_cast<std::uint32_t>(script.codePoints.size());
    for (std::uint32_t value = 0; value < n; ++value)
      cases.push_back({std::string(script.utf8), n, value, script.codePoints[value]});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "set of " << c.specialSet.size() << " bytes, value " << c.value);
    ScriptedSource source;
    ScriptClassCharacter(source, c.n, c.value, 500);
    CandidatePool pool;
    EXPECT_EQ(NextCharacter(source, DrawRule::Class(RuleKind::Special), c.specialSet, pool),
              c.expected);
  }
}

// Mode 0 is "*" and the other classes never touch the set, even a set that could not serve
// the Special class at all.
TEST(NextCharacter, OtherRulesIgnoreTheSpecialSet) {
  for (const std::string& specialSet : {std::string(), std::string("\0abc", 4), std::string("#")}) {
    ScriptedSource source;
    ScriptPickOnly(source, 3);
    ScriptClassCharacter(source, 26, 2, 3);
    ScriptClassCharacter(source, 10, 2, 3);
    ScriptMixedCharacter(source, 0, 26, 2, 3);
    CandidatePool pool;
    EXPECT_EQ(NextCharacter(source, DrawRule::Mode(0), specialSet, pool), '*');
    EXPECT_EQ(NextCharacter(source, DrawRule::Class(RuleKind::Lower), specialSet, pool), 'c');
    EXPECT_EQ(NextCharacter(source, DrawRule::Mode(3), specialSet, pool), '2');
    EXPECT_EQ(NextCharacter(source, DrawRule::Mode(11), specialSet, pool), 'C');
  }
}

}  // namespace
}  // namespace morvane::engine
