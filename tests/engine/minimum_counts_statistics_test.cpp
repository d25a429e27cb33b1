// Passwords with minimum counts from the real random source, checked against the chance the run's
// own distribution gives each order of classes once it meets the counts. Each check is a
// chi-square statistic against its 1e-9 upper point, so a failure means a fault, not bad luck:
// 44.84 with 3 degrees of freedom, 89.12 with 23 (from P(X > x) = 2 (1 - Phi(sqrt x)) +
// sqrt(2 x / pi) e^(-x/2) (1 + x / 3 + x^2 / 15 + ...), the series for an odd number of degrees).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

class RecordingView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

char ClassLetter(char c) {
  if (c >= 'A' && c <= 'Z')
    return 'U';
  if (c >= 'a' && c <= 'z')
    return 'L';
  if (c >= '0' && c <= '9')
    return 'N';
  return 'S';
}

// The chi-square statistic of the rows' class orders against the weight of each order.
double ChiSquare(const std::vector<std::string>& rows,
                 const std::map<std::string, double>& weights) {
  std::map<std::string, double> seen;
  for (const std::string& row : rows) {
    std::string order;
    for (const char c : row)
      order += ClassLetter(c);
    EXPECT_TRUE(weights.count(order)) << "an order the counts do not allow: " << row;
    ++seen[order];
  }
  double total = 0;
  for (const auto& [order, weight] : weights)
    total += weight;
  double statistic = 0;
  for (const auto& [order, weight] : weights) {
    const double expected = static_cast<double>(rows.size()) * weight / total;
    const double d = seen[order] - expected;
    statistic += d * d / expected;
  }
  return statistic;
}

// A million rows: enough that drawing the classes evenly instead of 51 to 49 fails.
std::vector<std::string> Generate(GenerationSettings settings) {
  settings.count = 1'000'000;
  RandomSource source;
  RecordingView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.rows.size(), 1'000'000u);
  return view.rows;
}

// Two digits of three, upper case 51 in a hundred: U N N, N U N and N N U weigh 51 * 49 * 49
// each, N N N 49 * 49 * 49.
TEST(MinimumCountStatistics, TwoDigitsOfThreeKeepTheShares) {
  GenerationSettings settings;
  settings.classSet = kUpper | kDigit;
  settings.length = 3;
  settings.minimumCount = {0, 0, 2, 0};
  const double mixed = 51.0 * 49 * 49;
  EXPECT_LE(ChiSquare(Generate(settings),
                      {{"UNN", mixed}, {"NUN", mixed}, {"NNU", mixed}, {"NNN", 49.0 * 49 * 49}}),
            44.84);
}

// Every class once in four characters: each of the 24 orders weighs 26 * 25 * 25 * 24.
TEST(MinimumCountStatistics, EveryClassInFourCharactersTakesEveryOrderAlike) {
  GenerationSettings settings;
  settings.classSet = kUpper | kLower | kDigit | kSpecial;
  settings.specialSet = "#";
  settings.length = 4;
  settings.eachClass = true;
  std::map<std::string, double> weights;
  std::string order = "LNSU";
  do {
    weights[order] = 1;
  } while (std::next_permutation(order.begin(), order.end()));
  ASSERT_EQ(weights.size(), 24u);
  EXPECT_LE(ChiSquare(Generate(settings), weights), 89.12);
}

}  // namespace
}  // namespace morvane::engine
