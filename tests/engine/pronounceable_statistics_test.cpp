// Pronounceable passwords from the real random source: every string the grammar makes is equally
// likely, so a password begins with each letter as often as the strings that begin with it are
// many among all, listed here apart from the engine. A chi-square statistic against 90.96, the
// 1e-9 upper point with 24 degrees of freedom (the 25 letters a password may begin with; from
// P(X > x) = e^(-x/2) sum over i < 12 of (x/2)^i / i!, for an even number of degrees), so a
// failure means a fault, not bad luck.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "pronounceable_listing.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

class CountingView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override {
    ++rows;
    ++first[row.at(0)];
    EXPECT_TRUE(listed.contains(row)) << row;
  }
  std::set<std::string> listed;
  std::map<char, double> first;
  std::size_t rows = 0;
};

TEST(PronounceableStatistics, EveryStringIsEquallyLikely) {
  const testing::Case four = {"lower case, 4", kLower, "", "", 4, {}};
  CountingView view;
  view.listed = testing::Listed(four);
  std::map<char, double> share;
  for (const std::string& password : view.listed)
    share[password[0]] += 1.0 / static_cast<double>(view.listed.size());
  ASSERT_EQ(share.size(), 25u);
  GenerationSettings settings = testing::SettingsOf(four);
  settings.count = 1'000'000;
  RandomSource source;
  morvane::testing::RunSettings(settings, view, source);
  ASSERT_EQ(view.rows, 1'000'000u);
  double statistic = 0;
  for (const auto& [letter, p] : share) {
    const double expected = 1e6 * p;
    const double d = view.first[letter] - expected;
    statistic += d * d / expected;
  }
  EXPECT_LE(statistic, 90.96);
}

}  // namespace
}  // namespace morvane::engine
