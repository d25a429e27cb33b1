/*
 * Checks how each mask character maps to a draw rule, then checks that PasswordFromMask turns a
 * mask into a password. It feeds PasswordFromMask a source scripted with exactly the draws each
 * case expects, in order. Every code point of the mask takes one position and one draw, and the
 * mask stops at its first NUL.
 */
#include "engine/mask_template.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/engine/scripted_source.h"

namespace morvane::engine {
namespace {

using testing::ScriptClassCharacter;
using testing::ScriptedSource;
using testing::ScriptMixedCharacter;
using testing::ScriptPickOnly;

// Only U, L, N and S pick a class, and only ? takes the mode passed in. Lower-case format letters,
// other ASCII and any code point beyond ASCII become literals of themselves.
TEST(RuleForMaskCharacter, OnlyUpperCaseFormatLettersAndQuestionMarkDraw) {
  const struct {
    char32_t c;
    DrawRule rule;
  } kCases[] = {
      {'U', DrawRule::Class(RuleKind::Upper)},
      {'L', DrawRule::Class(RuleKind::Lower)},
      {'N', DrawRule::Class(RuleKind::Digit)},
      {'S', DrawRule::Class(RuleKind::Special)},
      {'?', DrawRule::Mode(11)},
      {'u', DrawRule::Literal('u')},
      {'l', DrawRule::Literal('l')},
      {'n', DrawRule::Literal('n')},
      {'s', DrawRule::Literal('s')},
      {' ', DrawRule::Literal(' ')},
      {'-', DrawRule::Literal('-')},
      {'7', DrawRule::Literal('7')},
      {'*', DrawRule::Literal('*')},
      {'A', DrawRule::Literal('A')},
      {U'\u00E9', DrawRule::Literal(0xE9)},  // any character beyond ASCII stands for itself
      {U'\u20AC', DrawRule::Literal(0x20AC)},
      {U'\U0001F511', DrawRule::Literal(0x1F511)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RuleForMaskCharacter(c.c, 11), c.rule)
        << "mask character U+" << std::hex << static_cast<std::uint32_t>(c.c);
  }
  // ? takes whatever mode it is given, even 0, where no class is ticked.
  EXPECT_EQ(RuleForMaskCharacter('?', 0), DrawRule::Mode(0));
}

// The draws each case expects, in order, and the password they give.
struct MaskCase {
  const char* name;
  std::string mask;
  DrawMode mode;
  std::string specialSet;
  // Queues the source's draws; a draw the script lacks or leaves over shows up as a wrong
  // password.
  std::function<void(ScriptedSource&)> script;
  std::string expected;
};

TEST(PasswordFromMask, DrawsOneWholeCharacterPerMaskCharacter) {
  const MaskCase kCases[] = {
      {"four U whatever the mode", "UUUU", 0, "?",
       [](ScriptedSource& s) {
         // Each draw is an index into the 26 upper-case letters: 0, 25, 1, 2 give A, Z, B, C.
         for (std::uint32_t v : {0u, 25u, 1u, 2u})
           ScriptClassCharacter(s, 26, v);
       },
       "AZBC"},
      {"four N with other classes ticked", "NNNN", 15, "?",
       [](ScriptedSource& s) {
         for (std::uint32_t v : {9u, 0u, 5u, 5u})
           ScriptClassCharacter(s, 10, v);
       },
       "9055"},
      {"lower-case letters and a hyphen are literals", "ab-NN", 2, "?",
       [](ScriptedSource& s) {
         // Each literal still takes a pick, but its value (0, 998 or 5) leaves the character
         // unchanged.
         ScriptPickOnly(s, 0);
         ScriptPickOnly(s, 998);
         ScriptPickOnly(s, 5);
         ScriptClassCharacter(s, 10, 4);
         ScriptClassCharacter(s, 10, 2);
       },
       "ab-42"},
      {"? with no class ticked", "?", 0, "?", [](ScriptedSource& s) { ScriptPickOnly(s, 1); }, "*"},
      {"? with only Numbers ticked", "?", 3, "?",
       [](ScriptedSource& s) { ScriptClassCharacter(s, 10, 6); }, "6"},
      {"? with all four ticked follows mode 15", "??", 15, "#$",
       [](ScriptedSource& s) {
         ScriptMixedCharacter(s, 76, 2, 1);
         ScriptMixedCharacter(s, 26, 26, 0);
       },
       "$a"},
      {"S with the set emptied to ?", "S", 2, "?",
       [](ScriptedSource& s) { ScriptClassCharacter(s, 1, 0); }, "?"},
      {"L and S", "LS", 0, "xyz",
       [](ScriptedSource& s) {
         ScriptClassCharacter(s, 26, 11);
         // The special set "xyz" is a class of 3, so index 2 gives 'z'.
         ScriptClassCharacter(s, 3, 2);
       },
       "lz"},
      {"a literal beyond ASCII", "\xC2\xB5N", 0, "?",
       [](ScriptedSource& s) {
         ScriptPickOnly(s, 0);
         ScriptClassCharacter(s, 10, 1);
       },
       "\xC2\xB5"
       "1"},
      // Each code point is one position: the combining accent is a literal of its own, and S
      // draws one of the set's two characters, the emoji, not one of its eight bytes.
      {"a letter with a combining mark, and S from a set beyond ASCII", "e\xCC\x81S", 0,
       "\xE2\x82\xAC\xF0\x9F\x94\x91",
       [](ScriptedSource& s) {
         // The plain e and the combining accent are two literals, so each takes a pick.
         ScriptPickOnly(s, 0);
         ScriptPickOnly(s, 0);
         // The set is two code points long, so index 1 draws the emoji whole.
         ScriptClassCharacter(s, 2, 1);
       },
       "e\xCC\x81\xF0\x9F\x94\x91"},
      {"the mask ends at its first NUL", std::string("N\0N", 3), 0, "?",
       [](ScriptedSource& s) { ScriptClassCharacter(s, 10, 8); }, "8"},
      {"an empty mask", "", 15, "?", [](ScriptedSource&) {}, ""},
      {"a mask that begins with NUL", std::string("\0U", 2), 15, "?", [](ScriptedSource&) {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh source and pool for each case keep one case's scripted draws from reaching the next.
    ScriptedSource source;
    c.script(source);
    CandidatePool pool;
    EXPECT_EQ(PasswordFromMask(source, c.mask, c.mode, c.specialSet, pool), c.expected);
  }
}

}  // namespace
}  // namespace morvane::engine
