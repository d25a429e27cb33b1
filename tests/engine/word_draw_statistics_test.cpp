// Passphrases from the real random source: every word of the built-in list equally likely. The
// count of each of the 7,776 words over 1,300,000 six-word passphrases (about 1003 a word) is
// held by a chi-square statistic against 8546.39, the 1e-9 upper point of chi-square with 7775
// degrees of freedom (the x with Q(7775/2, x/2) = 1e-9, solved by bisection in mpmath at 50
// digits), so a correct program fails about once in a billion runs.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace morvane::engine
