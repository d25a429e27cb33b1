// Passphrases from the real random source: every word of the built-in list equally likely. The
// count of each of the 7,776 words over 1,300,000 six-word passphrases (about 1003 a word) is
// held by a chi-square statistic against 8546.39, the 1e-9 upper point of chi-square with 7775
// degrees of freedom (the x with Q(7775/2, x/2) = 1e-9, solved by bisection in mpmath at 50
// digits), so a correct program fails about once in a billion runs.
//
// Every part of a passphrase in the styles beside it: each form of a word in the random case,
// each separator of a set, each pad digit and symbol, held by chi-square statistics against the
// 1e-9 upper points for their degrees of freedom (2: 41.45, 3: 44.84, 9: 60.66, 11: 65.17; the x
// with Q(df/2, x/2) = 1e-9, solved by bisection over the regularized incomplete gamma function).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"

namespace morvane::engine {
namespace {

constexpr double kChiSquare7775 = 8546.39;
constexpr std::int32_t kRows = 1'300'000;
constexpr std::int32_t kWords = 6;

class CountingView : public GenerationView {
 public:
  explicit CountingView(const WordList& list) : counts(list.Size()) {
    for (std::size_t i = 0; i < list.Size(); ++i)
      index_.emplace(std::string(list[i]), i);
  }
  void RowReady(const Row& row) override {
    std::string_view rest = row.password;
    int words = 0;
    for (;;) {
      const std::size_t end = rest.find(' ');
      const auto found = index_.find(std::string(rest.substr(0, end)));
      ASSERT_NE(found, index_.end()) << "not a word of the list: " << row.password;
      ++counts[found->second];
      ++words;
      if (end == std::string_view::npos)
        break;
      rest.remove_prefix(end + 1);
    }
    ASSERT_EQ(words, kWords) << row.password;
  }
  std::vector<std::uint64_t> counts;

 private:
  std::unordered_map<std::string, std::size_t> index_;
};

TEST(WordDrawStatistics, EveryWordOfTheBuiltInListIsEquallyLikely) {
  GenerationSettings settings;
  settings.wordMode = true;
  settings.words = kWords;
  settings.count = kRows;
  const RunPlan plan = PlanRun(settings);
  const WordList& list = *plan.Words()->list;
  ASSERT_EQ(list.Size(), 7776u);
  CountingView view(list);
  RandomSource source;
  engine::Run(plan, view, source);

  const double expected = static_cast<double>(kRows) * kWords / static_cast<double>(list.Size());
  double chiSquare = 0;
  for (const std::uint64_t count : view.counts) {
    const double difference = static_cast<double>(count) - expected;
    chiSquare += difference * difference / expected;
  }
  EXPECT_LE(chiSquare, kChiSquare7775);
}

// The chi-square statistic of counts that should be alike.
double ChiSquare(const std::map<std::string, std::uint64_t>& counts, std::size_t categories) {
  EXPECT_EQ(counts.size(), categories);
  std::uint64_t total = 0;
  for (const auto& [text, count] : counts)
    total += count;
  const double expected = static_cast<double>(total) / static_cast<double>(categories);
  double chiSquare = 0;
  for (const auto& [text, count] : counts) {
    const double difference = static_cast<double>(count) - expected;
    chiSquare += difference * difference / expected;
  }
  return chiSquare;
}

// Passphrases of three words of three letters (four words of the list, in the random case
// twelve forms), separators of ".+_" (the pad's too), a digit and a symbol of "!#%$!" (four
// distinct): every part at a fixed place, "Oak.elm+ASH_7#".
class StyledCountingView : public GenerationView {
 public:
  void RowReady(const Row& row) override {
    const std::string_view text = row.password;
    ASSERT_EQ(text.size(), 14u) << text;
    for (std::size_t w = 0; w < 3; ++w) {
      ++forms[std::string(text.substr(4 * w, 3))];
      ++separators[std::string(text.substr(4 * w + 3, 1))];
    }
    ++digits[std::string(text.substr(12, 1))];
    ++symbols[std::string(text.substr(13, 1))];
  }
  std::map<std::string, std::uint64_t> forms, separators, digits, symbols;
};

TEST(WordDrawStatistics, EveryPartOfAStyledPassphraseIsEquallyLikely) {
  GenerationSettings settings;
  settings.wordMode = true;
  settings.words = 3;
  settings.count = 200'000;
  const std::vector<std::string_view> words = {"a", "oak", "elm", "ash", "fir", "toolong"};
  settings.wordList = std::make_shared<const WordList>("The word list test.txt", words);
  settings.minWordLength = 3;
  settings.maxWordLength = 3;
  settings.wordCase = WordCase::Random;
  settings.separatorSet = ".+_";
  settings.padDigits = 1;
  settings.padSymbols = 1;
  settings.specialSet = "!#%$!";
  const RunPlan plan = PlanRun(settings);
  StyledCountingView view;
  RandomSource source;
  engine::Run(plan, view, source);
  EXPECT_LE(ChiSquare(view.forms, 12), 65.17);
  EXPECT_LE(ChiSquare(view.separators, 3), 41.45);
  EXPECT_LE(ChiSquare(view.digits, 10), 60.66);
  EXPECT_LE(ChiSquare(view.symbols, 4), 44.84);
}

}  // namespace
}  // namespace morvane::engine
