// Passphrases: the built-in list, lists of one's own and their odd lines, the case of the words,
// the separator, which word each draw gives, and the plan's bounds and entropy.
#include "engine/word_list.h"

#include <gtest/gtest.h>

#include <map>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/entropy.h"
#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/random_source.h"
#include "engine/reference_run.h"
#include "rtl/errors.h"
#include "tests/engine/scripted_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using morvane::engine::testing::ScriptedSource;

// Why CheckSeparator refuses the separator with the list.
PlanFault RefusedFault(const WordList& list, std::string_view separator) {
  try {
    CheckSeparator(list, separator);
  } catch (const PlanError& error) {
    return error.Fault();
  }
  ADD_FAILURE() << "nothing refused";
  return PlanFault::Conflict;
}

std::shared_ptr<const WordList> ListOf(const std::vector<std::string_view>& words) {
  return std::make_shared<const WordList>("The word list test.txt", words);
}

std::vector<std::string> WordsOf(const WordList& list) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < list.Size(); ++i)
    words.emplace_back(list[i]);
  return words;
}

class RowsView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

GenerationSettings Passphrases(std::int32_t words, std::int32_t count) {
  GenerationSettings settings;
  settings.wordMode = true;
  settings.words = words;
  settings.count = count;
  return settings;
}

TEST(BuiltInWordList, IsTheEffLargeList) {
  const WordList& list = *BuiltInWordList();
  ASSERT_EQ(list.Size(), 7776u);
  EXPECT_EQ(list[0], "abacus");
  EXPECT_EQ(list[1], "abdomen");
  EXPECT_EQ(list[7775], "zoom");
  EXPECT_EQ(list.LongestBytes(), 9u);
  // Each word once, one to a line of the data: no word holds a blank or a line break.
  for (std::size_t i = 0; i < list.Size(); ++i) {
    ASSERT_FALSE(list[i].empty());
    ASSERT_EQ(list[i].find_first_of(" \t\r\n"), std::string_view::npos) << list[i];
  }
  EXPECT_EQ(BuiltInWordList().get(), &list) << "built once";
}

// The built-in list is a table put in its case in one pass: in every case it gives the words the
// general way gives for the same words read as a list of one's own, and it is made once.
TEST(BuiltInWordList, InEveryCaseAsAListOfOnesOwn) {
  const std::shared_ptr<const WordList>& builtIn = BuiltInWordList();
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < builtIn->Size(); ++i)
    words.push_back((*builtIn)[i]);
  const auto own = std::make_shared<const WordList>("The built-in word list", words);
  ASSERT_EQ(WordsOf(*own), WordsOf(*builtIn));
  for (const WordCase wordCase :
       {WordCase::AsListed, WordCase::Lower, WordCase::Title, WordCase::Upper, WordCase::Random}) {
    const auto cased = WordsInCase(builtIn, wordCase);
    const auto expected = WordsInCase(own, wordCase);
    EXPECT_EQ(WordsOf(*cased), WordsOf(*expected)) << static_cast<int>(wordCase);
    EXPECT_EQ(cased->LongestBytes(), expected->LongestBytes());
    EXPECT_EQ(cased->Name(), "The built-in word list");
    EXPECT_EQ(WordsInCase(builtIn, wordCase).get(), cased.get()) << "made once";
  }
  EXPECT_EQ((*WordsInCase(builtIn, WordCase::Title))[0], "Abacus");
  EXPECT_EQ((*WordsInCase(builtIn, WordCase::Upper))[7775], "ZOOM");
}

TEST(WordList, KeepsEachDistinctWordOnceInOrder) {
  const auto list = ListOf({"pear", "apple", "pear", "fig", "apple", "Fig"});
  EXPECT_EQ(WordsOf(*list), (std::vector<std::string>{"pear", "apple", "fig", "Fig"}));
  EXPECT_EQ(list->LongestBytes(), 5u);
}

TEST(WordList, TakesTheWordOfEachLine) {
  const struct {
    std::string_view line;
    std::optional<std::string_view> word;
  } kCases[] = {
      {"abacus", "abacus"},
      {"  abacus \t", "abacus"},
      {"11111\tabacus", "abacus"},  // a dice list
      {"11111 abacus", "abacus"},
      {"\t 11111 \t abacus  ", "abacus"},
      {"1 two words", "two words"},
      {"11111", "11111"},  // digits alone are the word
      {"11111\t", "11111"},
      {"2nd\tplace", "2nd\tplace"},  // not digits then a blank: the whole line (refused later)
      {"-1 x", "-1 x"},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"\xC3\xA9lan", "\xC3\xA9lan"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(WordOfLine(c.line), c.word) << "line '" << c.line << "'";
}

class WordListFile : public morvane::testing::TempFolderTest {};

TEST_F(WordListFile, ReadsWordsAsUserListsAreRead) {
  const struct {
    std::string text;
    std::vector<std::string> words;
  } kCases[] = {
      {"11111\tabacus\r\n11112\tabdomen\r\n", {"abacus", "abdomen"}},
      {"\xEF\xBB\xBF"
       "11111 abacus\n\n  \nabdomen\nabacus\n",
       {"abacus", "abdomen"}},                                           // a mark, blanks, a repeat
      {"one\rtwo\r\nthree", {"one", "two", "three"}},                    // every line break
      {"caf\xC3\xA9\nna\xC3\xAFve\n", {"caf\xC3\xA9", "na\xC3\xAFve"}},  // UTF-8
      {"caf\xE9\nna\xEFve\n", {"caf\xC3\xA9", "na\xC3\xAFve"}},          // ISO-8859-1
      {"\xEF\xBB\xBF"
       "alpha\nb\xE9ta\n",
       {"alpha", "b\xC3\xA9ta"}},  // a mark before ISO-8859-1
      {std::string("\xFF\xFEo\0n\0e\0\n\0t\0w\0o\0", 16), {"one", "two"}},  // UTF-16
  };
  for (const auto& c : kCases) {
    const std::string path = WriteFile("words.txt", c.text);
    EXPECT_EQ(WordsOf(*ReadWordList(path)), c.words) << c.text;
    EXPECT_EQ(ReadWordList(path)->Name(), "The word list " + path);
  }
}

TEST_F(WordListFile, RefusesAListItCannotDrawFromNamingTheFileAndLine) {
  const std::string name = PathOf("words.txt");
  const struct {
    std::string text;
    std::string message;
  } kCases[] = {
      {"one\n\ntw\to\n",
       "The word on line 3 of " + name +
           " holds the control character U+0009, which would break rows and files"},
      {"one\ntwo\x1b[31m\n",
       "The word on line 2 of " + name +
           " holds the control character U+001B, which would break rows and files"},
      {"one\ntwo\xC2\x85\n",
       "The word on line 2 of " + name +
           " holds the control character U+0085, which would break rows and files"},
      {"one\n1 one\n one \n", "The word list " + name + " holds fewer than 2 distinct words"},
      {"\n\n", "The word list " + name + " holds fewer than 2 distinct words"},
      // A NUL would cut the list short and weaken every passphrase without a word said.
      {std::string("one\ntwo\n\0three\n", 15),
       "The word list " + name + " holds a NUL byte on line 3 (is it UTF-16?)"},
  };
  for (const auto& c : kCases) {
    WriteFile("words.txt", c.text);
    EXPECT_THROW_MSG(ReadWordList(name), rtl::Error, c.message);
  }
  EXPECT_THROW_MSG(ReadWordList(PathOf("none.txt")), rtl::Error,
                   "Cannot open file " + PathOf("none.txt"));
}

// The bounds (a million words, 10^8 bytes in the program; smaller here). Repeats and blank lines
// do not reach the count of words, but every byte read counts, so that endless blank lines end.
TEST_F(WordListFile, RefusesTooManyWordsAtTheLineOneTooManyAndTooManyBytes) {
  const std::string path = WriteFile("words.txt", "one\n\none\n2 two\nthree\n1 one\nfour\nfive\n");
  EXPECT_EQ(ReadWordList(path, 5, 100)->Size(), 5u);
  EXPECT_THROW_MSG(ReadWordList(path, 4, 100), rtl::Error,
                   "The word list " + path + " holds more than 4 words: line 8 is one too many");
  EXPECT_EQ(ReadWordList(path, 5, 37)->Size(), 5u);  // 37 bytes, line breaks included
  EXPECT_THROW_MSG(ReadWordList(path, 5, 36), rtl::Error,
                   "The word list " + path + " of more than 36 bytes is too large");
}

TEST(WordCase, PutsEveryWordInTheCaseAskedFor) {
  const auto list = ListOf({"drop-down", "\xC3\xA9lan", "'twas",
                            "\xC7\x86"
                            "emal",
                            "\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
                            "STRA\xC3\x9F"
                            "E",
                            "iPod"});
  const struct {
    WordCase wordCase;
    std::vector<std::string> words;
  } kCases[] = {
      {WordCase::AsListed, WordsOf(*list)},
      {WordCase::Lower,
       {"drop-down", "\xC3\xA9lan", "'twas",
        "\xC7\x86"
        "emal",
        "\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
        "stra\xC3\x9F"
        "e",
        "ipod"}},
      // The first letter only, the digraph dž in its title form Dž; the rest as listed.
      {WordCase::Title,
       {"Drop-down", "\xC3\x89lan", "'Twas",
        "\xC7\x85"
        "emal",
        "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
        "STRA\xC3\x9F"
        "E",
        "IPod"}},
      // One code point to one: ß has no upper case of its own.
      {WordCase::Upper,
       {"DROP-DOWN", "\xC3\x89LAN", "'TWAS",
        "\xC7\x84"
        "EMAL",
        "\xCE\xA9\xCE\x9C\xCE\x88\xCE\x93\xCE\x91",
        "STRA\xC3\x9F"
        "E",
        "IPOD"}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(WordsOf(*WordsInCase(list, c.wordCase)), c.words);
}

TEST(WordCase, WordsThatBecomeOneCountOnce) {
  const auto list = ListOf({"Apple", "apple", "APPLE", "pear"});
  EXPECT_EQ(WordsOf(*WordsInCase(list, WordCase::Lower)),
            (std::vector<std::string>{"apple", "pear"}));
  EXPECT_THROW_MSG(WordsInCase(ListOf({"Apple", "apple"}), WordCase::Upper), rtl::Error,
                   "The word list test.txt holds fewer than 2 distinct words in upper case");
}

TEST(Separator, MustOccurInsideNoWord) {
  const WordList& builtIn = *BuiltInWordList();
  for (const std::string_view separator : {" ", ".", "_", "1", "--", "\xC2\xB7", " - "})
    EXPECT_NO_THROW(CheckSeparator(builtIn, separator)) << separator;
  const struct {
    std::string_view separator;
    std::string message;
  } kCases[] = {
      {"-",
       "The separator \"-\" occurs in the word \"drop-down\" of the built-in word list, so "
       "passphrases would not read back as their words"},
      {"zoo",
       "The separator \"zoo\" occurs in the word \"bazooka\" of the built-in word list, so "
       "passphrases would not read back as their words"},
      {"",
       "An empty separator runs the words together, as in \"abacusabdomen\"; only the title or "
       "random word case marks where each word begins"},
      {"\t", "The separator holds the control character U+0009, which would break rows and files"},
      {"\xFF", "The separator is not valid UTF-8"},
  };
  for (const auto& c : kCases)
    EXPECT_THROW_MSG(CheckSeparator(builtIn, c.separator), rtl::Error, c.message);
}

// Inside no word, a separator may still run into its neighbours: "b" "aa" "ab" and "ba" "aa" "b"
// are both "baaab". Such a list and separator are refused, naming the two sequences.
TEST(Separator, ThatLetsTwoSequencesReadAlikeIsRefusedWithThePair) {
  EXPECT_THROW_MSG(
      CheckSeparator(*ListOf({"b", "ab", "ba"}), "aa"), rtl::Error,
      "With the separator \"aa\", the words \"b\" then \"ab\" and the words \"ba\" "
      "then \"b\" of the word list test.txt both read \"baaab\", so passphrases would not "
      "read back as their words");
  EXPECT_EQ(RefusedFault(*ListOf({"b", "ab", "ba"}), "aa"), PlanFault::Ambiguous);
  // The same words apart: a separator whose last character ends no word and begins none.
  for (const std::string_view separator : {".", "a.", "ba"})
    EXPECT_FALSE(WordsReadAlike(*ListOf({"b", "ab", "cd"}), separator)) << separator;
}

// Separators drawn from a set are characters that occur in no word, so the first one after a
// word's start ends it: sequences of words and separators always read back, even where the
// separators' first bytes occur in the words (é, ê and è, ë share their first byte), counted
// one by one. The general test over several separators still finds a pair where one would.
TEST(Separator, ASetOfCharactersInNoWordAlwaysReadsBack) {
  const auto list = ListOf({"a\xC3\xA9", "\xC3\xA9",
                            "\xC3\xAA"
                            "b"});
  const auto set = CheckSeparatorSet(*list, "\xC3\xA8\xC3\xAB\xC3\xA8");
  ASSERT_EQ(WordsOf(*set), (std::vector<std::string>{"\xC3\xA8", "\xC3\xAB"}));
  EXPECT_FALSE(WordsReadAlike(*list, *set));
  std::set<std::string> texts;
  std::size_t sequences = 0;
  for (std::size_t w1 = 0; w1 < 3; ++w1) {
    for (std::size_t s1 = 0; s1 < 2; ++s1) {
      for (std::size_t w2 = 0; w2 < 3; ++w2) {
        for (std::size_t s2 = 0; s2 < 2; ++s2) {
          for (std::size_t w3 = 0; w3 < 3; ++w3) {
            ++sequences;
            texts.insert(std::string((*list)[w1]) + std::string((*set)[s1]) +
                         std::string((*list)[w2]) + std::string((*set)[s2]) +
                         std::string((*list)[w3]));
          }
        }
      }
    }
  }
  EXPECT_EQ(texts.size(), sequences);
  const WordList separators("separators", std::vector<std::string_view>{"x", "aa"});
  const auto pair = WordsReadAlike(*ListOf({"b", "ab", "ba"}), separators);
  ASSERT_TRUE(pair);
  // b aa ab x and ba aa b x: each part with the separator after it.
  EXPECT_EQ(pair->first, (std::vector<WordAndSeparator>{{0, 1}, {1, 0}}));
  EXPECT_EQ(pair->second, (std::vector<WordAndSeparator>{{2, 1}, {0, 0}}));
}

// Every list of three words of "a" and "b" (up to three letters) with every separator of up to
// two letters, and none: each pair found reads alike, and where no pair is found, no two
// sequences of up to four words read alike, counted one by one.
TEST(Separator, TwoSequencesReadAlikeExactlyWhenAPairIsFound) {
  std::vector<std::string> words;
  for (std::size_t length = 1; length <= 3; ++length) {
    for (unsigned bits = 0; bits < (1u << length); ++bits) {
      std::string word;
      for (std::size_t i = 0; i < length; ++i)
        word += (bits >> i) & 1 ? 'b' : 'a';
      words.push_back(word);
    }
  }
  const std::vector<std::string> separators = {"", "a", "b", "aa", "ab", "ba", "bb"};
  std::size_t refused = 0;
  std::size_t lists = 0;
  // Lists of three words from the 14, and every separator.
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      for (std::size_t k = j + 1; k < words.size(); ++k) {
        const auto list = ListOf({words[i], words[j], words[k]});
        for (const std::string& separator : separators) {
          ++lists;
          const auto join = [&](const std::vector<std::size_t>& sequence) {
            std::string text;
            for (std::size_t n = 0; n < sequence.size(); ++n)
              text.append(n == 0 ? "" : separator).append((*list)[sequence[n]]);
            return text;
          };
          if (const auto pair = WordsReadAlike(*list, separator)) {
            ++refused;
            EXPECT_NE(pair->first, pair->second);
            EXPECT_EQ(join(pair->first), join(pair->second));
            continue;
          }
          std::map<std::string, std::vector<std::size_t>> read;
          std::vector<std::vector<std::size_t>> sequences = {{}};
          for (int length = 1; length <= 4; ++length) {
            std::vector<std::vector<std::size_t>> longer;
            for (const auto& sequence : sequences) {
              for (std::size_t w = 0; w < 3; ++w) {
                auto next = sequence;
                next.push_back(w);
                const auto [at, fresh] = read.emplace(join(next), next);
                EXPECT_TRUE(fresh) << join(next) << " with \"" << separator << "\"";
                longer.push_back(std::move(next));
              }
            }
            sequences = std::move(longer);
          }
        }
      }
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, lists);
}

// Which word each draw gives: Draw(size of the list) once per word, in order, nothing else.
TEST(PassphraseDraw, EachWordIsOneDrawOfTheListsSize) {
  GenerationSettings settings = Passphrases(3, 2);
  settings.separator = "..";
  settings.enumerate = true;
  ScriptedSource source;
  source.Then(7776, 0).Then(7776, 7775).Then(7776, 1);
  source.Then(7776, 4).Then(7776, 4).Then(7776, 7774);
  RowsView view;
  const std::string last = morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"1 - abacus..zoom..abdomen",
                                                 "2 - abiding..abiding..zoology"}));
  EXPECT_EQ(last, "2 - abiding..abiding..zoology");

  // A list of one's own, in title case, with user names.
  settings = Passphrases(2, 2);
  settings.wordList = ListOf({"\xC3\xA9lan", "pear", "fig"});
  settings.wordCase = WordCase::Title;
  settings.userListActive = true;
  settings.userNames = {"ann", "bo"};
  ScriptedSource own;
  own.Then(3, 0).Then(3, 2).Then(3, 1).Then(3, 1);
  RowsView ownView;
  morvane::testing::RunSettings(settings, ownView, own);
  EXPECT_EQ(ownView.rows,
            (std::vector<std::string>{"ann       \xC3\x89lan Fig", "bo       Pear Pear"}));
}

// The production run makes the reference's passphrases from the same keystream (on worker
// threads too: parallel_run_test.cpp), plain and in every style together: a separator set or no
// separator, pads, bounds on the words' lengths, the random case.
TEST(PassphraseDraw, TheProductionRunMakesTheReferencesPassphrases) {
  const std::uint8_t key[16] = {9};
  GenerationSettings plain = Passphrases(6, 0);
  plain.wordList = ListOf({"a", "bb", "\xE2\x82\xAC\xE2\x82\xAC", "dddd", "e"});
  plain.separator = "+";
  GenerationSettings styles = Passphrases(4, 0);
  styles.wordCase = WordCase::Random;
  styles.separatorSet = "._\xC2\xB7";
  styles.padDigits = 2;
  styles.padSymbols = 1;
  styles.minWordLength = 4;
  styles.maxWordLength = 7;
  GenerationSettings runTogether = styles;
  runTogether.separatorSet.reset();
  runTogether.separator = "";
  for (GenerationSettings settings : {plain, styles, runTogether}) {
    for (const std::int32_t count : {5, 3000}) {  // a run of two refills and more
      settings.count = count;
      RandomSource source;
      source.SeedForTesting(key);
      RunThreads oneThread;
      oneThread.workers = 1;
      RowsView production;
      morvane::testing::RunSettings(settings, production, source, oneThread);

      RandomSource reference;
      reference.SeedForTesting(key);
      RowsView expected;
      const RunPlan plan = PlanRun(settings);
      engine::Run<RandomSource>(plan, expected, reference);
      EXPECT_EQ(production.rows, expected.rows);
      ASSERT_EQ(production.rows.size(), static_cast<std::size_t>(count));
    }
  }
}

TEST(PassphrasePlan, GivesEveryRowTheRoomOfTheLongestWords) {
  GenerationSettings settings = Passphrases(6, 10);
  RunPlan plan = PlanRun(settings);
  ASSERT_NE(plan.Words(), nullptr);
  EXPECT_EQ(plan.Words()->count, 6);
  EXPECT_EQ(plan.passwordBytes, 6 * 9 + 5);
  settings.separator = "\xC2\xB7";  // two bytes
  settings.wordCase = WordCase::Upper;
  EXPECT_EQ(PlanRun(settings).passwordBytes, 6 * 9 + 5 * 2);
  // A list whose case takes more bytes: U+0250 is two bytes, its upper case U+2C6F three.
  settings.wordList = ListOf({"\xC9\x90", "b"});
  EXPECT_EQ(PlanRun(settings).passwordBytes, 6 * 3 + 5 * 2);
}

TEST(PassphrasePlan, RefusesWhatCannotBeMadeUnlessNothingIsMade) {
  GenerationSettings settings = Passphrases(1001, 10);
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "A passphrase of 1001 words is too large; the largest is 1000");
  const std::string longWord(2000, 'x');
  settings = Passphrases(1000, 10);
  settings.wordList = ListOf({longWord, "y"});
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "A passphrase of 1000 words of up to 2000 bytes is too large; a passphrase "
                   "takes at most 1000000 bytes");
  settings = Passphrases(1000, 10'000'000);
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "A run of 10000000 passphrases of up to 9999 bytes is too large; a run makes "
                   "at most 1000000000 bytes in all");
  settings = Passphrases(4, 10);
  settings.separator = "-";
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "The separator \"-\" occurs in the word \"drop-down\" of the built-in word "
                   "list, so passphrases would not read back as their words");
  // A run of no rows is refused nothing.
  settings.count = 0;
  EXPECT_FALSE(PlanRun(settings).MakesRows());
  settings = Passphrases(0, 10);
  EXPECT_FALSE(PlanRun(settings).MakesRows());
}

TEST(PassphraseEntropy, IsTheWordsTimesLog2OfTheListsSize) {
  EXPECT_NEAR(PasswordEntropyBits(PlanRun(Passphrases(6, 1))), 6 * std::log2(7776.0), 1e-9);
  EXPECT_NEAR(PasswordEntropyBits(PlanRun(Passphrases(6, 1))), 77.55, 0.005);
  EXPECT_NEAR(PasswordEntropyBits(PlanRun(Passphrases(1, 0))), 12.92, 0.005);
  GenerationSettings settings = Passphrases(3, 1);
  settings.wordList = ListOf({"Apple", "apple", "pear", "fig"});
  settings.wordCase = WordCase::Lower;  // three distinct words are left
  EXPECT_NEAR(PasswordEntropyBits(PlanRun(settings)), 3 * std::log2(3.0), 1e-9);
}

}  // namespace
}  // namespace morvane::engine
