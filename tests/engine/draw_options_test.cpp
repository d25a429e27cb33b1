// Characters left out (look-alikes and named ones), every class at least once, and the entropy of
// one password: the exact draws on scripted sources, the production path against the template on a
// fixed key, and the entropy against every password of small settings counted one by one.
#include "engine/draw_options.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/entropy.h"
#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "rtl/errors.h"
#include "scripted_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using testing::ScriptClassCharacter;
using testing::ScriptedSource;
using testing::ScriptMixedCharacter;
using testing::ScriptPickOnly;

// The setting PlanRun refuses, and why; Classes and Conflict when it refuses nothing.
std::pair<Setting, PlanFault> RefusedSetting(const GenerationSettings& settings) {
  try {
    PlanRun(settings);
  } catch (const PlanError& error) {
    return {error.WhichSetting(), error.Fault()};
  }
  ADD_FAILURE() << "nothing refused";
  return {Setting::Classes, PlanFault::Conflict};
}

class RecordingView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

TEST(ExcludeSimilar, ALookAlikeAClassDrewIsDrawnAgainFromTheRestOfItsClass) {
  GenerationSettings settings;
  settings.classSet = kUpper;
  settings.length = 2;
  settings.count = 1;
  settings.excludeSimilar = true;
  ScriptedSource source;
  ScriptClassCharacter(source, 26, 'O' - 'A');
  source.Then(24, 23);                          // the last of A..Z without I and O
  ScriptClassCharacter(source, 26, 'B' - 'A');  // no look-alike: no further draw
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, std::vector<std::string>{"ZB"});
}

TEST(ExcludeSimilar, MaskLiteralsStayAndTheSpecialSetLosesItsLookAlikes) {
  GenerationSettings settings;
  settings.maskMode = true;
  settings.mask = "0NS";
  settings.specialSet = "|!`#";
  settings.count = 1;
  settings.excludeSimilar = true;
  ScriptedSource source;
  ScriptPickOnly(source);               // the literal 0, which is not drawn again
  ScriptClassCharacter(source, 10, 1);  // "1", drawn again from 2..9
  source.Then(8, 0);
  ScriptClassCharacter(source, 2, 1);  // the set drawn is "!#"
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, std::vector<std::string>{"02#"});
  EXPECT_EQ(SpecialSetToDraw(U"a|b`c'd", Exclusions(U"", true)), U"abcd");
  EXPECT_EQ(SpecialSetToDraw(U"a|b", Exclusions()), U"a|b");
}

TEST(Exclude, ALetterLeftOutIsDrawnAgainFromWhatBothExclusionsLeave) {
  GenerationSettings settings;
  settings.classSet = kUpper;
  settings.length = 2;
  settings.count = 1;
  settings.exclude = "ZYXB\xC3\xA9";  // repeats and characters no class holds change nothing
  settings.excludeSimilar = true;
  settings.exclude += "B";
  ScriptedSource source;
  ScriptClassCharacter(source, 26, 'I' - 'A');  // a look-alike
  source.Then(20, 19);                          // the last of A..W without B, I and O: "W"
  ScriptClassCharacter(source, 26, 'B' - 'A');  // named
  source.Then(20, 0);                           // "A"
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, std::vector<std::string>{"WA"});
}

TEST(Exclude, TheSpecialSetLosesTheCharactersNamedAndMaskLiteralsStay) {
  GenerationSettings settings;
  settings.maskMode = true;
  settings.mask =
      "\xE2\x82\xAC"
      "a?S";  // the euro sign, a, ?, S
  settings.classSet = kLower;
  settings.specialSet =
      "\xE2\x82\xAC!\xC3\xA9"
      "a";
  settings.exclude =
      "\xE2\x82\xAC"
      "abc";
  settings.count = 1;
  ScriptedSource source;
  ScriptPickOnly(source);               // the euro sign, a literal
  ScriptPickOnly(source);               // "a", a literal
  ScriptClassCharacter(source, 26, 2);  // "c", left out: drawn again from d..z
  source.Then(23, 22);                  // "z"
  ScriptClassCharacter(source, 2, 1);   // the set drawn is "!é"
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, std::vector<std::string>{"\xE2\x82\xAC"
                                                "az\xC3\xA9"});
}

TEST(Exclude, AClassTheRunDrawsFromLeftEmptyIsRefusedByName) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const struct {
    ClassSet classes;
    const char* mask;  // nullptr: length mode
    std::string specialSet;
    std::string exclude;
    bool similar;
    const char* message;  // nullptr: accepted
  } kCases[] = {
      {kUpper | kDigit, nullptr, "?", "0123456789", false, "Every digit is left out"},
      {kUpper | kLower, nullptr, "?", lower, false, "Every lower-case letter is left out"},
      {kUpper, nullptr, "?", upper, false, "Every upper-case letter is left out"},
      {kUpper | kSpecial, nullptr, "\xC3\xA9|", "\xC3\xA9", true,
       "Every character of the special set is left out"},
      {kSpecial, nullptr, "", "?", false, "Every character of the special set is left out"},
      // A class the run does not draw from may be emptied.
      {kLower, nullptr, "?", "0123456789" + upper, false, nullptr},
      {kUpper | kLower, "UL-x", "?", lower.substr(1), false, nullptr},
      // In mask mode, the classes the mask asks for: a literal stays, "?" draws the classes.
      {0, "x-NN", "?", "0123456789x", false, "Every digit is left out"},
      {kUpper, "LLx?", "?", upper, false, "Every upper-case letter is left out"},
      {kUpper, "Sx", "!", "!", false, "Every character of the special set is left out"},
      {0, "abc-?", "?", "abc*", false, nullptr},
  };
  for (const auto& c : kCases) {
    GenerationSettings settings;
    settings.classSet = c.classes;
    settings.maskMode = c.mask != nullptr;
    settings.mask = c.mask != nullptr ? c.mask : "";
    settings.specialSet = c.specialSet;
    settings.exclude = c.exclude;
    settings.excludeSimilar = c.similar;
    settings.count = 3;
    SCOPED_TRACE("classes " + std::to_string(c.classes) + ", mask " + settings.mask +
                 ", left out " + c.exclude);
    if (c.message == nullptr) {
      EXPECT_EQ(PlanRun(settings).rows, 3);
      continue;
    }
    EXPECT_THROW_MSG(PlanRun(settings), rtl::Error, c.message);
    EXPECT_EQ(RefusedSetting(settings), std::make_pair(Setting::Exclude, PlanFault::LeftEmpty));
    settings.count = 0;  // a run that makes no rows is never refused, unless asked
    EXPECT_EQ(PlanRun(settings).rows, 0);
    settings.checkWithoutRows = true;
    EXPECT_THROW_MSG(PlanRun(settings), rtl::Error, c.message);
  }
  GenerationSettings settings;
  settings.exclude = "a\tb";
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "The characters to leave out holds the control character U+0009, which would "
                   "break rows and files");
  settings.exclude = "\xFF";
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error, "The characters to leave out is not valid UTF-8");
}

// Every class at least once is a minimum count of one of each ticked class: one number below the
// weighted class sequences that hold both (U then N, N then U: 51 * 49 each) gives the classes,
// then each character is drawn from its class alone.
TEST(EachClass, IsAMinimumCountOfOneOfEachTickedClass) {
  GenerationSettings settings;
  settings.classSet = kUpper | kDigit;
  settings.length = 2;
  settings.count = 1;
  settings.eachClass = true;
  ScriptedSource source;
  source.Then(2 * 51 * 49, 2500);       // past the 2499 of U first: N, then U
  ScriptClassCharacter(source, 10, 7);  // "7"
  ScriptClassCharacter(source, 26, 2);  // "C"
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, std::vector<std::string>{"7C"});
}

// Every class at least once: settings under which no password can hold them all, or under which
// a character could count for two classes, are refused, naming the setting, by any caller of the
// plan.
TEST(EachClass, SettingsNoPasswordCanMeetAreRefusedByName) {
  const auto eachClass = [](ClassSet classes, std::int32_t length, const char* mask = nullptr) {
    GenerationSettings settings;
    settings.classSet = classes;
    settings.length = length;
    settings.maskMode = mask != nullptr;
    settings.mask = mask != nullptr ? mask : "";
    settings.eachClass = true;
    settings.count = 5;
    return settings;
  };
  GenerationSettings emptied = eachClass(kLower | kDigit, 8);
  emptied.exclude = "0123456789";
  GenerationSettings shared = eachClass(kUpper | kDigit | kSpecial, 8);
  shared.specialSet = "#A";
  const struct {
    const char* name;
    GenerationSettings settings;
    Setting setting;
    PlanFault fault;
    const char* message;
  } kCases[] = {
      {"a mask", eachClass(kUpper | kDigit, 8, "UN"), Setting::EachClass, PlanFault::Conflict,
       "A mask already says the class of every character"},
      {"a mask of no class", eachClass(0, 8, "x?"), Setting::EachClass, PlanFault::Conflict,
       "A mask already says the class of every character"},
      {"fewer characters than classes", eachClass(15, 3), Setting::EachClass, PlanFault::Conflict,
       "A length of 3 cannot hold 4 classes"},
      {"one character, two classes", eachClass(kUpper | kLower, 1), Setting::EachClass,
       PlanFault::Conflict, "A length of 1 cannot hold 2 classes"},
      {"a negative length", eachClass(kUpper | kLower, -4), Setting::EachClass, PlanFault::Conflict,
       "A length of -4 cannot hold 2 classes"},
      {"a class left empty", emptied, Setting::Exclude, PlanFault::LeftEmpty,
       "Every digit is left out"},
      {"a special character that is also a letter", shared, Setting::EachClass, PlanFault::Conflict,
       "The special set holds A, one of the upper-case letters, so a password's count of each "
       "could not be told"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GenerationSettings settings = c.settings;
    EXPECT_THROW_MSG(PlanRun(settings), PlanError, c.message);
    EXPECT_EQ(RefusedSetting(settings), std::make_pair(c.setting, c.fault));
    settings.count = 0;
    EXPECT_FALSE(PlanRun(settings).MakesRows());
    settings.checkWithoutRows = true;
    EXPECT_THROW_MSG(PlanRun(settings), PlanError, c.message);
  }
  // As many characters as classes is enough.
  EXPECT_TRUE(PlanRun(eachClass(15, 4)).MakesRows());
}

TEST(EachClass, AClassCountsByTheCharactersAPasswordHolds) {
  const struct {
    const char* password;
    ClassSet classes;
    const char* specialSet;
    bool holdsEvery;
  } kCases[] = {
      {"aB3!", kUpper | kLower | kDigit | kSpecial, "!", true},
      {"aB3x", kUpper | kLower | kDigit | kSpecial, "!", false},
      {"ab", kLower | kSpecial, "b", true},  // a set's letter is a special character too
      {"AB", kUpper | kDigit, "?", false},
      {"\xC3\xA9x", kLower | kSpecial, "\xC3\xA9", true},
      {"", kLower, "?", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(HasEveryClass(c.password, c.classes, c.specialSet), c.holdsEvery) << c.password;
}

// The production path makes what the template makes from the same keystream, retries and
// second draws included.
struct PlainDraws {
  RandomSource& source;
  std::uint32_t Draw(std::uint32_t n) { return source.Draw(n); }
};

// On every fill path, with and without characters left out: the look-alikes, most of each
// class and characters of the special set beyond ASCII.
TEST(DrawOptions, TheProductionPathDrawsAsTheTemplate) {
  GenerationSettings lengthMode;
  lengthMode.classSet = kUpper | kLower | kDigit | kSpecial;
  lengthMode.specialSet = "|!'#`$\xC3\xA9\xE2\x82\xAC";
  lengthMode.length = 4;
  lengthMode.count = 40;
  GenerationSettings maskMode = lengthMode;
  maskMode.maskMode = true;
  maskMode.mask = "O0?ULNS\xC3\xA9";
  const std::string named = "ABCDEFGHJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvw2345678$\xE2\x82\xAC";
  for (const FillPath path : kFillPaths) {
    if (!FillPathSupported(path))
      continue;
    RunThreads threads;
    threads.fillPath = path;
    for (const bool excludeSimilar : {false, true}) {
      for (const std::string& exclude : {std::string(), named}) {
        for (const bool eachClass : {false, true}) {
          for (GenerationSettings settings : {lengthMode, maskMode}) {
            if (settings.maskMode && eachClass)
              continue;
            settings.excludeSimilar = excludeSimilar;
            settings.exclude = exclude;
            settings.eachClass = eachClass;
            SCOPED_TRACE(std::string(settings.maskMode ? "mask" : "length") + ", path " +
                         FillPathName(path) + (excludeSimilar ? ", look-alikes left out" : "") +
                         (exclude.empty() ? "" : ", characters named left out") +
                         (eachClass ? ", every class" : ""));
            const std::uint8_t key[16] = {9};
            RandomSource production;
            RandomSource reference;
            production.SeedForTesting(key);
            reference.SeedForTesting(key);
            RecordingView made;
            RecordingView expected;
            morvane::testing::RunSettings(settings, made, production, threads);
            PlainDraws plain{reference};
            morvane::testing::RunSettings(settings, expected, plain);
            EXPECT_EQ(made.rows, expected.rows);
            const RunPlan plan = PlanRun(settings);
            const CharacterRules& rules = *plan.Characters();
            for (const auto& row : made.rows) {
              // Mask literals stay; every drawn character is one the run keeps.
              const std::u32string drawn = rtl::CodePointsOf(row, "row");
              const std::u32string mask = rtl::CodePointsOf(settings.mask, "mask");
              for (std::size_t i = 0; i < drawn.size(); ++i) {
                if (settings.maskMode && RuleForMaskCharacter(mask[i], 0).kind == RuleKind::Literal)
                  continue;
                EXPECT_FALSE(rules.leftOut.LeavesOut(drawn[i])) << row;
              }
              if (eachClass) {
                EXPECT_TRUE(HasEveryClass(row, settings.classSet, rules.specialSetText)) << row;
              }
            }
          }
        }
      }
    }
  }
}

// The entropy by counting: every password of the settings with its chance, from the shares of
// the mode and the characters of each class written out here; with minimum counts (least[k] of
// the k-th class, by the characters a password holds), the passwords that fall short are dropped
// and the rest scaled up.
double CountedEntropy(const std::vector<std::pair<double, std::string>>& classes, int length,
                      const std::vector<int>& least) {
  std::map<char, double> chance;
  for (const auto& [share, characters] : classes) {
    for (const char c : characters)
      chance[c] += share / static_cast<double>(characters.size());
  }
  // Each character with its chance and the classes it belongs to.
  std::vector<std::pair<double, std::vector<int>>> characters;
  for (const auto& [c, p] : chance) {
    std::vector<int> member(classes.size());
    for (std::size_t k = 0; k < classes.size(); ++k)
      member[k] = classes[k].second.find(c) != std::string::npos ? 1 : 0;
    characters.push_back({p, member});
  }
  double accepted = 0;  // the sum of p(w) over the passwords kept
  double pLogP = 0;     // the sum of p(w) log2 p(w) over them
  const std::function<void(int, double, std::vector<int>&)> visit = [&](int left, double p,
                                                                        std::vector<int>& held) {
    if (left == 0) {
      for (std::size_t k = 0; k < least.size(); ++k) {
        if (held[k] < least[k])
          return;
      }
      accepted += p;
      pLogP += p * std::log2(p);
      return;
    }
    for (const auto& [pc, member] : characters) {
      for (std::size_t k = 0; k < held.size(); ++k)
        held[k] += member[k];
      visit(left - 1, p * pc, held);
      for (std::size_t k = 0; k < held.size(); ++k)
        held[k] -= member[k];
    }
  };
  std::vector<int> held(classes.size());
  visit(length, 1.0, held);
  // With q(w) = p(w) / accepted: -sum q log2 q = -pLogP / accepted + log2(accepted).
  return -pLogP / accepted + std::log2(accepted);
}

TEST(Entropy, AgreesWithEveryPasswordCounted) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string digits = "0123456789";
  const std::string digitsUnlike = "23456789";
  const struct {
    ClassSet classes;
    const char* specialSet;
    int length;
    bool eachClass;
    bool excludeSimilar;
    std::vector<std::pair<double, std::string>> counted;  // share, characters with repeats
    std::string exclude = "";
    std::array<std::int32_t, 4> minimumCount = {};  // by class: U, L, N, S
    std::vector<int> least = {};  // of each class of counted, when not one each or none
  } kCases[] = {
      {kUpper | kDigit, "?", 3, false, false, {{0.51, upper}, {0.49, digits}}},
      {kUpper | kDigit, "?", 3, true, false, {{0.51, upper}, {0.49, digits}}},
      {kDigit | kSpecial, "ab!a", 3, true, false, {{0.51, digits}, {0.49, "ab!a"}}},
      {kDigit | kSpecial, "0|x", 2, true, true, {{0.51, digitsUnlike}, {0.49, "x"}}},
      {kUpper | kDigit | kSpecial,
       "@#@",
       3,
       true,
       false,
       {{0.34, digits}, {0.33, "@#@"}, {0.33, upper}}},
      {kUpper | kLower | kDigit | kSpecial,
       "#",
       4,
       true,
       false,
       {{0.26, upper}, {0.25, "abcdefghijklmnopqrstuvwxyz"}, {0.25, digits}, {0.24, "#"}}},
      // Characters named left out, alone and with the look-alikes; a class keeps its share.
      {kUpper | kDigit, "?", 3, false, false, {{0.51, "YZ"}, {0.49, digits}}, upper.substr(0, 24)},
      {kUpper | kDigit,
       "?",
       3,
       true,
       false,
       {{0.51, "YZ"}, {0.49, "0189"}},
       upper.substr(0, 24) + "234567"},
      {kDigit | kSpecial, "0a|b!a", 3, true, true, {{0.51, "789"}, {0.49, "bb"}}, "23456!a"},
      // Minimum counts, alone and with every class at least once and characters left out.
      {kUpper | kDigit,
       "?",
       3,
       false,
       false,
       {{0.51, upper}, {0.49, digits}},
       "",
       {0, 0, 2, 0},
       {0, 2}},
      {kUpper | kLower | kDigit | kSpecial,
       "#$#",
       3,
       false,
       false,
       {{0.26, upper}, {0.25, "abcdefghijklmnopqrstuvwxyz"}, {0.25, digits}, {0.24, "#$#"}},
       "",
       {1, 0, 0, 2},
       {1, 0, 0, 2}},
      {kLower | kDigit | kSpecial,
       "!!#",
       4,
       true,
       true,
       {{0.34, "abcdefghijkmnpqrstuvwxyz"}, {0.33, "23456789"}, {0.33, "!!#"}},
       "",
       {0, 0, 2, 0},
       {1, 2, 1}},
  };
  for (const auto& c : kCases) {
    GenerationSettings settings;
    settings.classSet = c.classes;
    settings.specialSet = c.specialSet;
    settings.length = c.length;
    settings.eachClass = c.eachClass;
    settings.excludeSimilar = c.excludeSimilar;
    settings.exclude = c.exclude;
    settings.minimumCount = c.minimumCount;
    SCOPED_TRACE(std::string("classes ") + std::to_string(c.classes) + ", set " + c.specialSet +
                 ", left out " + c.exclude);
    EXPECT_NEAR(
        PasswordEntropyBits(PlanRun(settings)),
        CountedEntropy(
            c.counted, c.length,
            !c.least.empty() ? c.least : std::vector<int>(c.counted.size(), c.eachClass ? 1 : 0)),
        1e-9);
  }
}

}  // namespace
}  // namespace morvane::engine
