// Whole characters from the real random source, checked against the shares the draw modes
// promise. Each check has a false-alarm rate of about 1e-9, so a failure means a fault, not bad
// luck: a share is checked by its normal approximation, |k - n p| <= z sqrt(n p (1 - p)) with
// z = 6.1094 (the two-sided 1e-9 point of the standard normal), and a split over four classes by
// a chi-square statistic against 44.84 (the 1e-9 upper point of chi-square with 3 degrees of
// freedom, from P(X > x) = 2 (1 - Phi(sqrt x)) + sqrt(2 x / pi) e^(-x/2)).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

constexpr double kZ = 6.1094;
constexpr double kChiSquare3 = 44.84;

// 200 rows of 1000 characters: with this many a share 0.01 away from the promised one fails.
constexpr std::int32_t kRows = 200;
constexpr std::int32_t kLength = 1000;

class JoiningView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { text += row; }
  std::string text;
};

std::string Generate(ClassSet classSet, std::string specialSet) {
  GenerationSettings settings;
  settings.classSet = classSet;
  settings.specialSet = std::move(specialSet);
  settings.length = kLength;
  settings.count = kRows;
  RandomSource source;
  JoiningView view;
  morvane::testing::RunSettings(settings, view, source);
  EXPECT_EQ(view.text.size(), static_cast<std::size_t>(kRows) * kLength);
  return view.text;
}

void ExpectShare(std::size_t hits, std::size_t n, double p) {
  const double expected = static_cast<double>(n) * p;
  const double bound = kZ * std::sqrt(static_cast<double>(n) * p * (1 - p));
  EXPECT_LE(std::abs(static_cast<double>(hits) - expected), bound)
      << hits << " of " << n << " where about " << expected << " were due (share "
      << static_cast<double>(hits) / static_cast<double>(n) << ", promised " << p << ")";
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

TEST(CharacterSplitStatistics, UpperWithLowerGivesUpperCase51InAHundred) {
  const std::string text = Generate(kUpper | kLower, std::string(kDefaultSpecialSet));
  std::size_t upper = 0;
  for (const char c : text) {
    ASSERT_TRUE(IsUpper(c) || IsLower(c)) << "unexpected character " << int{c};
    upper += IsUpper(c);
  }
  ExpectShare(upper, text.size(), 0.51);
}

TEST(CharacterSplitStatistics, AllFourClassesSplit26To25To25To24) {
  const std::string text =
      Generate(kUpper | kLower | kDigit | kSpecial, std::string(kDefaultSpecialSet));
  std::array<std::size_t, 4> counts{};
  for (const char c : text) {
    const bool special = kDefaultSpecialSet.find(c) != std::string_view::npos;
    ASSERT_TRUE(IsUpper(c) || IsLower(c) || IsDigit(c) || special)
        << "unexpected character " << int{c};
    ++counts[IsUpper(c) ? 0 : IsLower(c) ? 1 : IsDigit(c) ? 2 : 3];
  }
  const std::array<double, 4> shares = {0.26, 0.25, 0.25, 0.24};
  double chiSquare = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double expected = static_cast<double>(text.size()) * shares[i];
    const double difference = static_cast<double>(counts[i]) - expected;
    chiSquare += difference * difference / expected;
  }
  EXPECT_LE(chiSquare, kChiSquare3) << "upper " << counts[0] << ", lower " << counts[1]
                                    << ", digits " << counts[2] << ", special " << counts[3];
  ExpectShare(counts[3], text.size(), 0.24);
}

TEST(CharacterSplitStatistics, ACharacterTwiceInTheSpecialSetComesTwiceAsOften) {
  const std::string text = Generate(kSpecial, "aab");
  std::size_t a = 0;
  for (const char c : text) {
    ASSERT_TRUE(c == 'a' || c == 'b') << "unexpected character " << int{c};
    a += c == 'a';
  }
  ExpectShare(a, text.size(), 2.0 / 3.0);
}

}  // namespace
}  // namespace morvane::engine
