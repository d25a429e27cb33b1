// Look-alikes left out, every class at least once, and the entropy of one password: the exact
// draws on scripted sources, the production path against the template on a fixed key, and the
// entropy against every password of small settings counted one by one.
#include "engine/draw_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/entropy.h"
#include "engine/generation_run.h"
#include "engine/random_source.h"
#include "scripted_source.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using testing::ScriptClassCharacter;
using testing::ScriptedSource;
using testing::ScriptMixedCharacter;
using testing::ScriptPickOnly;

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
  EXPECT_EQ(SpecialSetToDraw(U"a|b`c'd", true), U"abcd");
  EXPECT_EQ(SpecialSetToDraw(U"a|b", false), U"a|b");
}

TEST(EachClass, APasswordWithoutEveryClassIsDrawnAgainWhole) {
  GenerationSettings settings;
  settings.classSet = kUpper | kDigit;
  settings.length = 2;
  settings.count = 1;
  settings.eachClass = true;
  ScriptedSource source;
  ScriptMixedCharacter(source, 0, 26, 0);   // "A"
  ScriptMixedCharacter(source, 0, 26, 1);   // "B": no digit, so both are drawn again
  ScriptMixedCharacter(source, 0, 26, 2);   // "C"
  ScriptMixedCharacter(source, 99, 10, 7);  // "7"
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, std::vector<std::string>{"C7"});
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

TEST(DrawOptions, TheProductionPathDrawsAsTheTemplate) {
  GenerationSettings lengthMode;
  lengthMode.classSet = kUpper | kLower | kDigit | kSpecial;
  lengthMode.specialSet = "|!'#`$";
  lengthMode.length = 4;
  lengthMode.count = 40;
  GenerationSettings maskMode = lengthMode;
  maskMode.maskMode = true;
  maskMode.mask = "O0?ULNS\xC3\xA9";
  for (const bool excludeSimilar : {false, true}) {
    for (const bool eachClass : {false, true}) {
      for (GenerationSettings settings : {lengthMode, maskMode}) {
        if (settings.maskMode && eachClass)
          continue;
        settings.excludeSimilar = excludeSimilar;
        settings.eachClass = eachClass;
        SCOPED_TRACE(std::string(settings.maskMode ? "mask" : "length") +
                     (excludeSimilar ? ", look-alikes left out" : "") +
                     (eachClass ? ", every class" : ""));
        const std::uint8_t key[16] = {9};
        RandomSource production;
        RandomSource reference;
        production.SeedForTesting(key);
        reference.SeedForTesting(key);
        RecordingView made;
        RecordingView expected;
        morvane::testing::RunSettings(settings, made, production);
        PlainDraws plain{reference};
        morvane::testing::RunSettings(settings, expected, plain);
        EXPECT_EQ(made.rows, expected.rows);
        for (const auto& row : made.rows) {
          if (excludeSimilar && !settings.maskMode) {
            EXPECT_EQ(row.find_first_of(kSimilarCharacters), std::string::npos) << row;
          }
          if (eachClass) {
            EXPECT_TRUE(HasEveryClass(row, settings.classSet, "|!'#`$")) << row;
          }
        }
      }
    }
  }
}

// The entropy by counting: every password of the settings with its chance, from the shares of
// the mode and the characters of each class written out here; with every class at least once,
// the passwords without every class are dropped and the rest scaled up.
double CountedEntropy(const std::vector<std::pair<double, std::string>>& classes, int length,
                      bool eachClass) {
  std::map<char, double> chance;
  for (const auto& [share, characters] : classes) {
    for (const char c : characters)
      chance[c] += share / static_cast<double>(characters.size());
  }
  // Each character with its chance and the classes it belongs to, as bits.
  std::vector<std::pair<double, unsigned>> characters;
  for (const auto& [c, p] : chance) {
    unsigned member = 0;
    for (std::size_t k = 0; k < classes.size(); ++k) {
      if (classes[k].second.find(c) != std::string::npos)
        member |= 1u << k;
    }
    characters.push_back({p, member});
  }
  const unsigned every = (1u << classes.size()) - 1;
  double accepted = 0;  // the sum of p(w) over the passwords kept
  double pLogP = 0;     // the sum of p(w) log2 p(w) over them
  const std::function<void(int, double, unsigned)> visit = [&](int left, double p, unsigned held) {
    if (left == 0) {
      if (!eachClass || held == every) {
        accepted += p;
        pLogP += p * std::log2(p);
      }
      return;
    }
    for (const auto& [pc, member] : characters)
      visit(left - 1, p * pc, held | member);
  };
  visit(length, 1.0, 0);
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
  } kCases[] = {
      {kUpper | kDigit, "?", 3, false, false, {{0.51, upper}, {0.49, digits}}},
      {kUpper | kDigit, "?", 3, true, false, {{0.51, upper}, {0.49, digits}}},
      {kDigit | kSpecial, "ab!a", 3, true, false, {{0.51, digits}, {0.49, "ab!a"}}},
      {kDigit | kSpecial, "0|x", 2, true, true, {{0.51, digitsUnlike}, {0.49, "x"}}},
      {kUpper | kDigit | kSpecial,
       "A1",
       3,
       true,
       false,
       {{0.34, digits}, {0.33, "A1"}, {0.33, upper}}},
      {kUpper | kLower | kDigit | kSpecial,
       "#",
       4,
       true,
       false,
       {{0.26, upper}, {0.25, "abcdefghijklmnopqrstuvwxyz"}, {0.25, digits}, {0.24, "#"}}},
  };
  for (const auto& c : kCases) {
    GenerationSettings settings;
    settings.classSet = c.classes;
    settings.specialSet = c.specialSet;
    settings.length = c.length;
    settings.eachClass = c.eachClass;
    settings.excludeSimilar = c.excludeSimilar;
    SCOPED_TRACE(std::string("classes ") + std::to_string(c.classes) + ", set " + c.specialSet);
    EXPECT_NEAR(PasswordEntropyBits(PlanRun(settings)),
                CountedEntropy(c.counted, c.length, c.eachClass), 1e-9);
  }
}

}  // namespace
}  // namespace morvane::engine
