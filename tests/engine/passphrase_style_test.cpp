// Passphrase styles: separators drawn from a set, pads of digits and symbols after the last word,
// no separator where the case marks each word's start, bounds on the words' lengths and a case
// drawn for each word. Which draws each makes, that every different draw gives a different text
// (counted by listing every output of small cases), the entropy of that count, and the refusals
// with the pair that reads alike. The production run against the reference: word_list_test.cpp
// and parallel_run_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/entropy.h"
#include "engine/generation_run.h"
#include "engine/reference_run.h"
#include "engine/word_list.h"
#include "rtl/errors.h"
#include "tests/engine/scripted_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using morvane::engine::testing::ScriptedSource;

// Wraps the words in a shared, immutable WordList, so one list can back several settings. The
// refusal messages below name a list made here as the word list test.txt.
std::shared_ptr<const WordList> ListOf(const std::vector<std::string_view>& words) {
  return std::make_shared<const WordList>("The word list test.txt", words);
}

// Collects every row a run reports, in order. Each run here should report exactly one row, because
// Passphrases sets the count to 1.
class RowsView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

// Builds word-mode settings for one passphrase of the given number of words. The style runs last,
// so it can override any of these fields as well as set its own. The other fields keep their
// defaults, which the expectations below show to be the 7776-word built-in list, lower case and a
// space as the separator.
GenerationSettings Passphrases(std::int32_t words,
                               const std::function<void(GenerationSettings&)>& style) {
  GenerationSettings settings;
  settings.wordMode = true;
  settings.words = words;
  settings.count = 1;
  style(settings);
  return settings;
}

// A draw as a script gives it: Draw(n) answered by value.
struct Step {
  // The bound passed to Draw; the scripted answer must lie in 0 .. n - 1.
  std::uint32_t n;
  std::uint32_t value;
};

// Which draws each style makes, in order, and the passphrase they give.
TEST(PassphraseStyle, ScriptedDrawsGiveTheExactPassphrase) {
  const struct {
    const char* name;
    GenerationSettings settings;
    // The draws the run must make, in order, each with its bound.
    std::vector<Step> draws;
    std::string passphrase;
  } kCases[] = {
      {"a separator drawn from the set before each word after the first",
       Passphrases(3, [](auto& s) { s.separatorSet = "+_\xC2\xB7"; }),
       {{7776, 0}, {3, 1}, {7776, 7775}, {3, 2}, {7776, 1}},
       "abacus_zoom\xC2\xB7"
       "abdomen"},
      {"digits after the separator",
       Passphrases(2, [](auto& s) { s.padDigits = 2; }),
       {{7776, 0}, {7776, 1}, {10, 4}, {10, 0}},
       "abacus abdomen 40"},
      {"symbols after the digits, each character of the special set once",
       Passphrases(1,
                   [](auto& s) {
                     // The special set counts distinct characters, so "!#!€" gives three: !, # and
                     // the euro sign. Draws 2 then 1 pick the euro sign and then "#", with nothing
                     // between the digit and the symbols.
                     s.padDigits = 1;
                     s.padSymbols = 2;
                     s.specialSet = "!#!\xE2\x82\xAC";
                   }),
       {{7776, 0}, {10, 9}, {3, 2}, {3, 1}},
       "abacus 9\xE2\x82\xAC#"},
      {"symbols alone, an empty special set as \"?\"",
       Passphrases(1,
                   [](auto& s) {
                     // With the set empty the only symbol is "?", and the script holds no draw for
                     // it: a pad character with a single choice takes no draw.
                     s.padSymbols = 1;
                     s.specialSet = "";
                   }),
       {{7776, 2}},
       "abdominal ?"},
      {"the pad's separator drawn from the set too",
       Passphrases(2,
                   [](auto& s) {
                     // The draws come as word, separator, word, separator, digit: the separator
                     // before the pad is drawn from the set just like those between words.
                     s.separatorSet = ".+";
                     s.padDigits = 1;
                   }),
       {{7776, 0}, {2, 1}, {7776, 1}, {2, 0}, {10, 7}},
       "abacus+abdomen.7"},
      {"no separator in title case",
       Passphrases(3,
                   [](auto& s) {
                     // Draws 0, 7775, 0 show that a word may come more than once.
                     s.separator = "";
                     s.wordCase = WordCase::Title;
                   }),
       {{7776, 0}, {7776, 7775}, {7776, 0}},
       "AbacusZoomAbacus"},
      {"no separator before the pad either",
       Passphrases(1,
                   [](auto& s) {
                     // With no separator, the digit follows the last word directly.
                     s.separator = "";
                     s.wordCase = WordCase::Title;
                     s.padDigits = 1;
                   }),
       {{7776, 7775}, {10, 3}},
       "Zoom3"},
      {"each word's lower, title and upper form in turn",
       Passphrases(3, [](auto& s) { s.wordCase = WordCase::Random; }),
       {{23328, 0}, {23328, 4}, {23328, 23327}},
       "abacus Abdomen ZOOM"},
      {"a form met before counts once: 42 has one",
       Passphrases(3,
                   [](auto& s) {
                     // Under Random one draw picks from the distinct forms of every word, lower,
                     // title and upper in turn; with the built-in list, 23328 = 3 × 7776, and
                     // answer 4 is word 1 in title form. Here the forms are pear, Pear, PEAR; 42
                     // (its forms coincide); ipod, Ipod, IPOD, seven in all, so 3, 4 and 6 give
                     // 42, ipod and IPOD. The spelling iPod is not among them.
                     s.wordList = ListOf({"pear", "42", "iPod"});
                     s.wordCase = WordCase::Random;
                   }),
       {{7, 3}, {7, 4}, {7, 6}},
       "42 ipod IPOD"},
      {"the words of 2 to 3 characters, in the list's order",
       Passphrases(3,
                   [](auto& s) {
                     // Only bb, été and ccc are kept, in list order, hence Draw(3). The string été
                     // counts as three characters although it takes five bytes.
                     s.wordList = ListOf({"a", "bb", "\xC3\xA9t\xC3\xA9", "dddd", "ccc"});
                     s.minWordLength = 2;
                     s.maxWordLength = 3;
                   }),
       {{3, 0}, {3, 1}, {3, 2}},
       "bb \xC3\xA9t\xC3\xA9 ccc"},
      {"the built-in list's words of 9 letters",
       Passphrases(2, [](auto& s) { s.minWordLength = 9; }),
       {{1557, 0}, {1557, 1556}},
       "abdominal zoologist"},
  };
  // Each case scripts its draws, runs the settings and needs exactly the one expected row with no
  // scripted draw left unused.
  for (const auto& c : kCases) {
    ScriptedSource source;
    for (const Step& step : c.draws)
      source.Then(step.n, step.value);
    RowsView view;
    morvane::testing::RunSettings(c.settings, view, source);
    EXPECT_EQ(view.rows, std::vector<std::string>{c.passphrase}) << c.name;
    EXPECT_EQ(source.Remaining(), 0u) << c.name;
  }
}

// Answers the draws of one run after another so that together they take every path of draws
// once: the next path is the last one with its last draw that has a next value moved on.
class EveryPathSource {
 public:
  // Replays the current path's answer at this position, or, past the path's end, records a new
  // draw answered with 0. The bound check matters because replay assumes the same earlier answers
  // bring the same later bounds.
  std::uint32_t Draw(std::uint32_t n) {
    if (at_ == path_.size())
      path_.push_back({n, 0});
    EXPECT_EQ(path_[at_].n, n) << "the draws of a path depend on the earlier ones only";
    return path_[at_++].value;
  }
  // Moves to the next path; false once every path was taken.
  bool Next() {
    // A run must replay its whole recorded path; otherwise steps left over from the previous path
    // would be advanced as if they had been drawn.
    EXPECT_EQ(at_, path_.size());
    at_ = 0;
    // Counts like an odometer whose last digit turns fastest. Answers already at n - 1 are dropped
    // and the last remaining answer is raised, so (3,0),(2,1) becomes (3,1), and the next run
    // records its later draws afresh from 0. A draw with bound 1 is always dropped; the listing
    // ends once nothing is left.
    while (!path_.empty() && path_.back().value + 1 == path_.back().n)
      path_.pop_back();
    if (path_.empty())
      return false;
    ++path_.back().value;
    return true;
  }

 private:
  // The draws of the current path with their answers; at_ counts how many of them this run has
  // replayed.
  std::vector<Step> path_;
  std::size_t at_ = 0;
};

// Every style on small lists: every path of draws gives a passphrase of its own, so that the
// passphrases are as many as the paths and all equally likely, and the entropy is log2 of their
// number, counted here by listing them.
TEST(PassphraseStyle, EveryDrawGivesItsOwnTextAndTheEntropyCountsThem) {
  // Shared by the first three cases.
  const auto list = ListOf({"ab", "c", "Dd"});
  const struct {
    const char* name;
    GenerationSettings settings;
    std::size_t passphrases;
  } kCases[] = {
      {"a separator set",
       Passphrases(2,
                   [&](auto& s) {
                     // ".-." holds two distinct separators: 3 words × 2 × 3 words = 18.
                     s.wordList = list;
                     s.separatorSet = ".-.";
                   }),
       3 * 2 * 3},
      {"a pad of digits and symbols",
       Passphrases(1,
                   [&](auto& s) {
                     // "!#!" holds two distinct symbols: 3 words × 10 × 10 digits × 2 symbols.
                     s.wordList = list;
                     s.padDigits = 2;
                     s.padSymbols = 1;
                     s.specialSet = "!#!";
                   }),
       3 * 10 * 10 * 2},
      {"a pad after a separator set",
       Passphrases(2,
                   [&](auto& s) {
                     // Word, separator, word, then the pad's separator drawn from the set and two
                     // symbols from "é=", giving 3·2·3·2·2·2 = 144.
                     s.wordList = list;
                     s.separatorSet = "+=";
                     s.padSymbols = 2;
                     s.specialSet = "\xC3\xA9=";
                   }),
       3 * 2 * 3 * 2 * 2 * 2},
      {"no separator in title case",
       Passphrases(3,
                   [&](auto& s) {
                     // Title case keeps Ab and A then B apart, as Ab and AB, so all 3³ draws read
                     // differently.
                     s.wordList = ListOf({"ab", "a", "b"});
                     s.separator = "";
                     s.wordCase = WordCase::Title;
                   }),
       27},
      {"no separator in the random case",
       Passphrases(2,
                   [&](auto& s) {
                     // The forms are xy, Xy, XY and z, Z, since title and upper of z coincide:
                     // five per word, times ten digits.
                     s.wordList = ListOf({"xy", "z"});
                     s.separator = "";
                     s.wordCase = WordCase::Random;
                     s.padDigits = 1;
                   }),
       5 * 5 * 10},
      {"the random case, forms that coincide once",
       Passphrases(2,
                   [&](auto& s) {
                     // The forms of Pear repeat those of pear, so only pear, Pear, PEAR and 42
                     // remain: four per word.
                     s.wordList = ListOf({"pear", "42", "Pear"});
                     s.wordCase = WordCase::Random;
                   }),
       4 * 4},
      {"bounds on the words' lengths",
       Passphrases(3,
                   [&](auto& s) {
                     // Only bb and ccc fit the bounds: 2³.
                     s.wordList = ListOf({"a", "bb", "ccc", "dddd"});
                     s.minWordLength = 2;
                     s.maxWordLength = 3;
                   }),
       2 * 2 * 2},
  };
  // The plan is made once, and each run replays it against the next path.
  for (const auto& c : kCases) {
    const RunPlan plan = PlanRun(c.settings);
    EveryPathSource source;
    std::set<std::string> texts;
    std::size_t paths = 0;
    do {
      RowsView view;
      engine::Run(plan, view, source);
      ++paths;
      // at(0) requires a row; insert fails on a text met before, that is, on two paths that read
      // alike.
      EXPECT_TRUE(texts.insert(view.rows.at(0)).second) << c.name << ": " << view.rows[0];
    } while (source.Next() && paths < 100'000);
    EXPECT_EQ(paths, c.passphrases) << c.name;
    EXPECT_EQ(texts.size(), paths) << c.name;
    // The reported entropy must be log2 of the counted texts, for example log2 18 ≈ 4.17 bits for
    // the first case.
    EXPECT_NEAR(PasswordEntropyBits(plan), std::log2(static_cast<double>(texts.size())), 1e-9)
        << c.name;
  }
}

// The built-in list is too large to enumerate, so each expectation sums log2 of every draw's
// choices. The random case's 3 × 7776 means every built-in word has three distinct forms.
TEST(PassphraseStyle, EntropyOfTheBuiltInList) {
  const struct {
    const char* name;
    GenerationSettings settings;
    double bits;
  } kCases[] = {
      {"random case: three forms of each word",
       Passphrases(4, [](auto& s) { s.wordCase = WordCase::Random; }), 4 * std::log2(3 * 7776.0)},
      {"ten separators and a pad",
       Passphrases(4,
                   [](auto& s) {
                     // Ten separators are drawn four times, three between words and one before the
                     // pad. The expectation counts 25 distinct characters in the default special
                     // set.
                     s.separatorSet = "0123456789";
                     s.padDigits = 3;
                     s.padSymbols = 2;
                     s.specialSet = std::string(kDefaultSpecialSet);
                   }),
       4 * std::log2(7776.0) + 4 * std::log2(10.0) + 3 * std::log2(10.0) + 2 * std::log2(25.0)},
      {"words of 3 to 4 letters",
       Passphrases(5,
                   [](auto& s) {
                     // The expectation counts 549 built-in words of 3 or 4 characters.
                     s.minWordLength = 3;
                     s.maxWordLength = 4;
                   }),
       5 * std::log2(549.0)},
  };
  for (const auto& c : kCases)
    EXPECT_NEAR(PasswordEntropyBits(PlanRun(c.settings)), c.bits, 1e-9) << c.name;
}

// Every refusal of a style, with the setting it names and, where two draws would read alike,
// the pair.
TEST(PassphraseStyle, RefusesWhatWouldNotReadBackNamingThePair) {
  // Each case gives the setting that PlanError must blame, its kind of fault and the exact
  // message.
  const struct {
    const char* name;
    GenerationSettings settings;
    Setting setting;
    PlanFault fault;
    std::string message;
  } kCases[] = {
      {"no separator where the case marks no word's start",
       Passphrases(2, [](auto& s) { s.separator = ""; }), Setting::Separator, PlanFault::Conflict,
       "An empty separator runs the words together, as in \"abacusabdomen\"; only the title or "
       "random word case marks where each word begins"},
      {"no separator in upper case",
       Passphrases(2,
                   [](auto& s) {
                     // Upper case marks no word starts either; the example in the message runs the
                     // list's first two words together in the chosen case.
                     s.separator = "";
                     s.wordCase = WordCase::Upper;
                   }),
       Setting::Separator, PlanFault::Conflict,
       "An empty separator runs the words together, as in \"ABACUSABDOMEN\"; only the title or "
       "random word case marks where each word begins"},
      {"no separator, a list of one word (of a library's caller)",
       Passphrases(2,
                   [](auto& s) {
                     // The refusal rests on the case alone: even a one-word list, where nothing
                     // could read two ways, is refused without a separator.
                     s.wordList = ListOf({"solo"});
                     s.separator = "";
                   }),
       Setting::Separator, PlanFault::Conflict,
       "An empty separator runs the words together, as in \"solosolo\"; only the title or "
       "random word case marks where each word begins"},
      {"no separator, title case, a capital inside a word",
       Passphrases(2,
                   [](auto& s) {
                     s.wordList = ListOf({"iPod", "i", "pod"});
                     s.separator = "";
                     s.wordCase = WordCase::Title;
                   }),
       Setting::Separator, PlanFault::Ambiguous,
       "With no separator, the words \"IPod\" and the words \"I\" then \"Pod\" of the word list "
       "test.txt both read \"IPod\", so passphrases would not read back as their words"},
      {"no separator, title case, a word that begins with no letter",
       Passphrases(2,
                   [](auto& s) {
                     // The title form raises the first letter rather than the first character, so
                     // -ab becomes -Ab, which - then Ab also reads.
                     s.wordList = ListOf({"ab", "-", "-ab"});
                     s.separator = "";
                     s.wordCase = WordCase::Title;
                   }),
       Setting::Separator, PlanFault::Ambiguous,
       "With no separator, the words \"-Ab\" and the words \"-\" then \"Ab\" of the word list "
       "test.txt both read \"-Ab\", so passphrases would not read back as their words"},
      {"no separator, random case: the lower forms run together",
       Passphrases(2,
                   [](auto& s) {
                     // One word's upper form can meet the next word's lower form: A then b reads
                     // Ab, the title form of ab.
                     s.wordList = ListOf({"ab", "a", "b"});
                     s.separator = "";
                     s.wordCase = WordCase::Random;
                   }),
       Setting::Separator, PlanFault::Ambiguous,
       "With no separator, the words \"Ab\" and the words \"A\" then \"b\" of the word list "
       "test.txt both read \"Ab\", so passphrases would not read back as their words"},
      {"a separator inside a word's upper form",
       Passphrases(2,
                   [](auto& s) {
                     // The separator is checked against every form a word may take; E is absent
                     // from bee but found in BEE.
                     s.wordList = ListOf({"bee", "cow"});
                     s.separator = "E";
                     s.wordCase = WordCase::Random;
                   }),
       Setting::Separator, PlanFault::Ambiguous,
       "The separator \"E\" occurs in the word \"BEE\" of the word list test.txt, so passphrases "
       "would not read back as their words"},
      {"a separator of the set inside a word",
       Passphrases(2, [](auto& s) { s.separatorSet = "._-"; }), Setting::SeparatorSet,
       PlanFault::Ambiguous,
       "The separator \"-\" occurs in the word \"drop-down\" of the built-in word list, so "
       "passphrases would not read back as their words"},
      {"an empty separator set", Passphrases(2, [](auto& s) { s.separatorSet = ""; }),
       Setting::SeparatorSet, PlanFault::Conflict, "The separator set is empty"},
      {"a control character in the separator set",
       Passphrases(2, [](auto& s) { s.separatorSet = ".\t"; }), Setting::SeparatorSet,
       PlanFault::ControlCharacter,
       "The separator set holds the control character U+0009, which would break rows and files"},
      {"a separator set that is not UTF-8",
       Passphrases(2, [](auto& s) { s.separatorSet = "\xC3"; }), Setting::SeparatorSet,
       PlanFault::NotUtf8, "The separator set is not valid UTF-8"},
      {"a control character in the special set of a pad",
       Passphrases(2,
                   [](auto& s) {
                     // Here the special set is checked with a pad of symbols that draws from it.
                     s.padSymbols = 1;
                     s.specialSet = "!\x1b";
                   }),
       Setting::SpecialSet, PlanFault::ControlCharacter,
       "The special set holds the control character U+001B, which would break rows and files"},
      {"a pad below 0", Passphrases(2, [](auto& s) { s.padDigits = -1; }), Setting::PadDigits,
       PlanFault::Conflict, "A pad of digits must not be below 0, not -1"},
      {"a pad too long", Passphrases(2, [](auto& s) { s.padSymbols = 1001; }), Setting::PadSymbols,
       PlanFault::TooLarge, "A pad of 1001 symbols is too large; the largest is 1000"},
      {"a shortest length of 0", Passphrases(2, [](auto& s) { s.minWordLength = 0; }),
       Setting::MinWordLength, PlanFault::Conflict,
       "The shortest word length must be at least 1, not 0"},
      {"a longest length below 1", Passphrases(2, [](auto& s) { s.maxWordLength = -3; }),
       Setting::MaxWordLength, PlanFault::Conflict,
       "The longest word length must be at least 1, not -3"},
      {"the shortest above the longest",
       Passphrases(2,
                   [](auto& s) {
                     // Each bound is valid alone, and the refusal names the shortest.
                     s.minWordLength = 6;
                     s.maxWordLength = 5;
                   }),
       Setting::MinWordLength, PlanFault::Conflict,
       "The shortest word length, 6, is above the longest, 5"},
      {"too few words left, longer", Passphrases(2, [](auto& s) { s.minWordLength = 10; }),
       Setting::MinWordLength, PlanFault::TooFewWords,
       "The built-in word list holds fewer than 2 distinct words of at least 10 characters"},
      {"too few words left, shorter", Passphrases(2, [](auto& s) { s.maxWordLength = 2; }),
       Setting::MaxWordLength, PlanFault::TooFewWords,
       "The built-in word list holds fewer than 2 distinct words of at most 2 characters"},
      {"too few words left, between",
       Passphrases(2,
                   [](auto& s) {
                     // Only "a" has one character. With equal bounds, the message speaks of words
                     // of 1 character and names the shortest bound.
                     s.wordList = ListOf({"a", "bb", "ccc"});
                     s.minWordLength = 1;
                     s.maxWordLength = 1;
                   }),
       Setting::MinWordLength, PlanFault::TooFewWords,
       "The word list test.txt holds fewer than 2 distinct words of 1 character"},
  };
  // A PlanRun that returns is a failure; the message, the setting and the fault of the thrown
  // PlanError must each match.
  for (const auto& c : kCases) {
    try {
      PlanRun(c.settings);
      ADD_FAILURE() << c.name << ": nothing refused";
    } catch (const PlanError& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
      EXPECT_EQ(error.WhichSetting(), c.setting) << c.name;
      EXPECT_EQ(error.Fault(), c.fault) << c.name;
    }
  }
}

// The built-in list in title or random case is taken without a separator: its capitals mark
// every word's start, and no word begins another.
TEST(PassphraseStyle, TheBuiltInListInTitleOrRandomCaseNeedsNoSeparator) {
  // Only the plan is made; no draws are needed to check that it is accepted.
  for (const WordCase wordCase : {WordCase::Title, WordCase::Random}) {
    const RunPlan plan = PlanRun(Passphrases(4, [&](auto& s) {
      s.separator = "";
      s.wordCase = wordCase;
    }));
    // passwordBytes is the room a row reserves: four words of at most 9 bytes, the longest
    // built-in word, with nothing between them.
    EXPECT_EQ(plan.passwordBytes, 4 * 9);
  }
}

TEST(PassphraseStyle, EveryRowHasTheRoomOfItsLongestParts) {
  const RunPlan plan = PlanRun(Passphrases(3, [](auto& s) {
    // The euro sign takes three bytes, so each of the three separators, two between words and one
    // before the pad, is counted at three.
    s.separatorSet = ".\xE2\x82\xAC";  // up to three bytes
    s.padDigits = 2;
    s.padSymbols = 2;
    // é takes two bytes and each digit one: 27 + 9 + 2 + 4 = 42.
    s.specialSet = "!\xC3\xA9";  // up to two bytes
  }));
  EXPECT_EQ(plan.passwordBytes, 3 * 9 + 3 * 3 + 2 + 2 * 2);
}

}  // namespace
}  // namespace morvane::engine
