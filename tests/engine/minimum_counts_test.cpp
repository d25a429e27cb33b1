// Minimum counts per class: the class sequences a draw reads off its number (every one as often as
// its weight, counted apart by listing every sequence), the exact draws of a password, the
// settings a plan refuses, and the production path against the reference on fixed keys.
#include "engine/minimum_counts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "engine/reference_run.h"
#include "rank_source.h"
#include "reference_check.h"
#include "rtl/utf8.h"
#include "scripted_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using testing::RankSource;
using testing::ScriptClassCharacter;
using testing::ScriptedSource;
using testing::ScriptMixedCharacter;

using RecordingView = testing::RowsView;

std::string Letters(const std::vector<CharacterClass>& classes) {
  std::string letters;
  for (const CharacterClass c : classes)
    letters += "ULNS"[static_cast<int>(c)];
  return letters;
}

// Every number below the total, drawn, gives the first classes of each sequence that meets the
// counts, up to the position where it lacks nothing more, exactly as often as the weights (the
// products of their classes' shares over their common divisor) of every sequence that begins so,
// and nothing else: with the positions left drawn as the mode draws them, the draw is the run's
// own distribution given the counts. The sequences and their weights are listed here apart from
// the engine.
TEST(CountedClasses, EveryNumberGivesEachSequenceAsOftenAsItsWeight) {
  const struct {
    const char* name;
    ClassSet classes;
    MinimumCounts minimum;  // by CharacterClass
    std::int64_t length;
    std::map<char, std::uint64_t> weights;  // by class letter
  } kCases[] = {
      {"two digits of three, 51 to 49", kUpper | kDigit, {0, 0, 2, 0}, 3, {{'U', 51}, {'N', 49}}},
      {"each of three classes, 34 to 33 to 33",
       kUpper | kLower | kDigit,
       {1, 1, 1, 0},
       3,
       {{'U', 34}, {'L', 33}, {'N', 33}}},
      {"four classes, 26 to 25 to 25 to 24",
       kUpper | kLower | kDigit | kSpecial,
       {1, 0, 0, 2},
       3,
       {{'U', 26}, {'L', 25}, {'N', 25}, {'S', 24}}},
      {"four classes, one lacking",
       kUpper | kLower | kDigit | kSpecial,
       {0, 0, 1, 0},
       2,
       {{'U', 26}, {'L', 25}, {'N', 25}, {'S', 24}}},
      {"no class lacking", kLower | kDigit, {0, 0, 0, 0}, 3, {{'L', 51}, {'N', 49}}},
      {"one sequence only", kUpper | kSpecial, {0, 0, 0, 3}, 3, {{'U', 51}, {'S', 49}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CountedClasses counted(kDrawModes[DrawModeFor(c.classes)], c.minimum, c.length);
    // Every sequence of the classes, listed, with its weight when it meets the counts.
    std::map<std::string, std::uint64_t> expected;
    std::uint64_t total = 0;
    std::string letters;
    for (const auto& [letter, weight] : c.weights)
      letters += letter;
    std::vector<std::size_t> digits(static_cast<std::size_t>(c.length));
    for (;;) {
      std::string sequence;
      std::uint64_t weight = 1;
      for (const std::size_t d : digits) {
        sequence += letters[d];
        weight *= c.weights.at(letters[d]);
      }
      const auto meets = [&](std::string_view first) {
        for (std::size_t k = 0; k < 4; ++k) {
          if (std::count(first.begin(), first.end(), "ULNS"[k]) < c.minimum[k])
            return false;
        }
        return true;
      };
      if (meets(sequence)) {
        std::size_t firstMeeting = 0;
        while (!meets(std::string_view(sequence).substr(0, firstMeeting)))
          ++firstMeeting;
        expected[sequence.substr(0, firstMeeting)] += weight;
        total += weight;
      }
      std::size_t i = 0;
      while (i < digits.size() && ++digits[i] == letters.size())
        digits[i++] = 0;
      if (i == digits.size())
        break;
    }
    ASSERT_EQ(counted.Total(), BigNumber(total));
    std::map<std::string, std::uint64_t> drawn;
    CountedClasses::Scratch scratch;
    for (std::uint64_t rank = 0; rank < total; ++rank) {
      RankSource source(counted.Total(), rank);
      counted.Draw(source, scratch);
      EXPECT_EQ(source.PiecesLeft(), 0);
      ++drawn[Letters(scratch.classes)];
    }
    EXPECT_EQ(drawn, expected);
  }
}

// A password with minimum counts: one Draw(total) (here below 65536) gives the classes, then each
// character is drawn from its class alone, as a mask's U, L, N or S, a character left out drawn
// again from the rest of its class.
TEST(MinimumCounts, APasswordIsItsClassesThenACharacterOfEach) {
  GenerationSettings settings;
  settings.classSet = kUpper | kLower | kDigit | kSpecial;
  settings.specialSet = "#";
  settings.length = 2;
  settings.count = 1;
  settings.exclude = "A";
  settings.minimumCount = {0, 0, 0, 1};
  // Of the 100 * 100 weighted pairs, the 4224 with a special character: U S (26 * 24 of them),
  // L S (25 * 24), N S (25 * 24), then S and any class (24 * 100). After an S the password lacks
  // nothing more, so its second character is a draw of the four classes.
  const auto special = [](ScriptedSource& source) { ScriptClassCharacter(source, 1, 0); };
  const struct {
    std::uint32_t number;
    std::function<void(ScriptedSource&)> characters;
    const char* password;
  } kCases[] = {
      {0,
       [&](ScriptedSource& source) {
         ScriptClassCharacter(source, 26, 0);  // "A", left out: drawn again from B..Z
         source.Then(25, 1);                   // "C"
         special(source);
       },
       "C#"},
      {26 * 24 + 25 * 24,
       [&](ScriptedSource& source) {
         ScriptClassCharacter(source, 10, 7);
         special(source);
       },
       "7#"},
      {26 * 24 + 25 * 24 * 2,
       [&](ScriptedSource& source) {
         special(source);
         ScriptMixedCharacter(source, 0, 26, 25);  // "Z"
       },
       "#Z"},
      {4223,
       [&](ScriptedSource& source) {
         special(source);
         ScriptMixedCharacter(source, 99, 1, 0);
       },
       "##"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.password);
    ScriptedSource source;
    source.Then(4224, c.number);
    c.characters(source);
    RecordingView view;
    morvane::testing::RunSettings(settings, view, source);
    EXPECT_EQ(view.rows, std::vector<std::string>{c.password});
  }
}

GenerationSettings Counted(ClassSet classes, std::int32_t length, MinimumCounts minimum) {
  GenerationSettings settings;
  settings.classSet = classes;
  settings.length = length;
  settings.count = 3;
  for (std::size_t c = 0; c < 4; ++c)
    settings.minimumCount[c] = static_cast<std::int32_t>(minimum[c]);
  return settings;
}

// Settings no password can meet, or under which a character would count for two classes, or whose
// count would take too much memory, are refused naming the minimum counts; a run that makes no
// rows only when asked.
TEST(MinimumCounts, SettingsTheyCannotHoldAreRefusedByName) {
  constexpr ClassSet kAll = kUpper | kLower | kDigit | kSpecial;
  GenerationSettings masked = Counted(kAll, 8, {0, 0, 1, 0});
  masked.maskMode = true;
  masked.mask = "UN";
  GenerationSettings digitInSet = Counted(kAll, 8, {0, 0, 2, 0});
  digitInSet.specialSet = "#7";
  GenerationSettings letterInSet = Counted(kLower | kSpecial, 8, {0, 0, 0, 1});
  letterInSet.specialSet = "#z";
  const struct {
    const char* name;
    GenerationSettings settings;
    PlanFault fault;
    const char* message;
  } kCases[] = {
      {"a class not ticked", Counted(kUpper | kLower, 8, {0, 0, 2, 0}), PlanFault::Conflict,
       "A minimum count of digits needs them among the classes"},
      {"more than the length", Counted(kAll, 8, {2, 2, 2, 3}), PlanFault::Conflict,
       "A length of 8 cannot hold the 9 characters the minimum counts ask for"},
      {"a mask", masked, PlanFault::Conflict, "A mask already says the class of every character"},
      {"a digit in the special set", digitInSet, PlanFault::Conflict,
       "The special set holds 7, one of the digits, so a password's count of each could not be "
       "told"},
      {"a letter in the special set", letterInSet, PlanFault::Conflict,
       "The special set holds z, one of the lower-case letters, so a password's count of each "
       "could not be told"},
      {"below zero", Counted(kAll, 8, {0, -1, 0, 0}), PlanFault::Conflict,
       "A minimum count of -1 lower-case letters is below zero"},
      {"too large to count", Counted(kAll, 1024, {10, 10, 10, 10}), PlanFault::TooLarge,
       "Counting the passwords of 1024 characters that meet these minimum counts would take "
       "6543 MiB; the most it may take is 64 MiB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GenerationSettings settings = c.settings;
    testing::ExpectRefused(settings, Setting::MinimumCount, c.fault, c.message);
    settings.count = 0;
    EXPECT_FALSE(PlanRun(settings).MakesRows());
    settings.checkWithoutRows = true;
    EXPECT_THROW_MSG(PlanRun(settings), PlanError, c.message);
  }
  // The special set may share characters with a class when neither has a count; the length may
  // be just enough; the largest window length holds every class at least once and more.
  GenerationSettings sharedUncounted = Counted(kAll, 8, {2, 0, 0, 0});
  sharedUncounted.specialSet = "#z7";
  EXPECT_TRUE(PlanRun(sharedUncounted).MakesRows());
  EXPECT_TRUE(PlanRun(Counted(kAll, 9, {2, 2, 2, 3})).MakesRows());
  GenerationSettings largest = Counted(kAll, 1024, {3, 0, 0, 0});
  largest.eachClass = true;
  EXPECT_TRUE(PlanRun(largest).MakesRows());
}

// The lengths the manual gives as the largest the count takes in its memory.
TEST(MinimumCounts, TheLargestLengthsAreThoseTheManualGives) {
  const struct {
    ClassSet classes;
    MinimumCounts minimum;
    std::int64_t largest;
  } kCases[] = {
      {kUpper | kLower | kDigit | kSpecial, {1, 1, 1, 1}, 3139},
      {kUpper | kLower | kDigit, {1, 1, 1, 0}, 4455},
      {kUpper | kLower, {1, 1, 0, 0}, 6317},
      {kUpper | kLower | kDigit | kSpecial, {10, 10, 10, 10}, 72},
  };
  for (const auto& c : kCases) {
    const DrawModeShape& shape = kDrawModes[DrawModeFor(c.classes)];
    EXPECT_LE(CountedClasses::BytesFor(shape, c.minimum, c.largest), kMaxCountingBytes);
    EXPECT_GT(CountedClasses::BytesFor(shape, c.minimum, c.largest + 1), kMaxCountingBytes);
  }
}

// A count no redrawing would meet in a lifetime (60 special characters of 64 drawn from four
// classes: about 1e-28) is met at once, every time.
TEST(MinimumCounts, ACountRedrawingWouldNeverMeetIsMetAtOnce) {
  GenerationSettings settings = Counted(kUpper | kLower | kDigit | kSpecial, 64, {0, 0, 0, 60});
  settings.count = 200;
  RandomSource source;
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  ASSERT_EQ(view.rows.size(), 200u);
  for (const std::string& row : view.rows) {
    ASSERT_EQ(row.size(), 64u);
    EXPECT_GE(std::count_if(row.begin(), row.end(),
                            [](char c) { return kDefaultSpecialSet.find(c) != std::string::npos; }),
              60)
        << row;
  }
}

// The production path makes what the reference makes from the same keystream: on every fill path,
// on the calling thread and on workers (each worker's rows, in the order of its chunks, are the
// reference's rows from that worker's key), with characters left out and a special set beyond
// ASCII, for totals of one piece and of hundreds.
TEST(MinimumCounts, TheProductionPathDrawsAsTheReference) {
  GenerationSettings few = Counted(kUpper | kLower | kDigit | kSpecial, 3, {1, 0, 1, 1});
  few.specialSet = "!\xC3\xA9\xE2\x82\xAC";
  few.count = 40;
  GenerationSettings many = Counted(kUpper | kDigit | kSpecial, 300, {2, 0, 30, 2});
  many.specialSet = "#$%";
  many.exclude = "ABC0";
  many.excludeSimilar = true;
  many.eachClass = true;
  many.count = 12;
  for (const FillPath path : kFillPaths) {
    if (!FillPathSupported(path))
      continue;
    for (const GenerationSettings& settings : {few, many}) {
      SCOPED_TRACE(std::string(FillPathName(path)) + ", length " + std::to_string(settings.length));
      testing::ExpectProductionDrawsAsReference(settings, path);
    }
  }
}

}  // namespace
}  // namespace morvane::engine
