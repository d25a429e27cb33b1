// Chi-square checks of the production source's Draw(n), for n across both word sizes and with
// rejection zones from none to nearly half of all words.
//
// Each statistic is held against a fixed critical value with a false-alarm rate of 1e-9 (so the
// whole file raises a false alarm about once in 10^8 runs): the x with P(chi2_df > x) = 1e-9,
// from the regularized upper incomplete gamma function Q(df/2, x/2), solved by bisection in
// mpmath at 50 digits:
//   df 1: 37.3249   df 2: 41.4465   df 9: 60.6603   df 25: 92.7839   df 29: 99.9406
//   df 99: 207.8975   df 675: 919.1857   df 998: 1289.6899   df 999: 1290.8239
//   df 2599: 3055.0008   df 2999: 3487.0691   df 65534: 67728.7738
// Expected counts are 1000 or more per cell, where the chi-square law holds well into the tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/random_source.h"

namespace morvane::reliability {
namespace {

using engine::RandomSource;

double ChiSquare(const std::vector<std::uint64_t>& counts, const std::vector<double>& expected) {
  double sum = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double difference = static_cast<double>(counts[i]) - expected[i];
    sum += difference * difference / expected[i];
  }
  return sum;
}

// Cell b of bins over 0 .. n-1 holds the values v with floor(v * bins / n) == b.
double CellShare(std::uint64_t cell, std::uint64_t bins, std::uint64_t n) {
  const std::uint64_t first = (cell * n + bins - 1) / bins;
  const std::uint64_t end = ((cell + 1) * n + bins - 1) / bins;
  return static_cast<double>(end - first) / static_cast<double>(n);
}

// Draw(n) sorted into bins cells: value v goes to cell floor(v * bins / n), and a cell expects
// draws in proportion to how many values it holds (all cells alike when bins == n).
struct UniformCase {
  const char* name;
  std::uint32_t n;
  std::uint32_t bins;
  std::uint64_t draws;
  double critical;  // for df = bins - 1
};
void PrintTo(const UniformCase& c, std::ostream* os) {
  *os << c.name;
}

class DrawUniform : public testing::TestWithParam<UniformCase> {};

TEST_P(DrawUniform, PassesChiSquare) {
  const auto& param = GetParam();
  const std::uint64_t n = param.n;
  const std::uint64_t bins = param.bins;
  std::vector<double> expected(bins);
  for (std::uint64_t b = 0; b < bins; ++b) {
    expected[b] = static_cast<double>(param.draws) * CellShare(b, bins, n);
  }

  RandomSource source;
  std::vector<std::uint64_t> counts(bins);
  for (std::uint64_t i = 0; i < param.draws; ++i) {
    const std::uint32_t value = source.Draw(param.n);
    ASSERT_LT(value, param.n);
    ++counts[value * bins / n];
  }
  EXPECT_LT(ChiSquare(counts, expected), param.critical);
}

INSTANTIATE_TEST_SUITE_P(
    Draws, DrawUniform,
    testing::Values(
        // Every value its own cell.
        UniformCase{"n2", 2, 2, 1'000'000, 37.3249}, UniformCase{"n3", 3, 3, 1'000'000, 41.4465},
        UniformCase{"n10", 10, 10, 1'000'000, 60.6603},
        UniformCase{"n26", 26, 26, 1'000'000, 92.7839},
        UniformCase{"n100", 100, 100, 1'000'000, 207.8975},
        UniformCase{"n999", 999, 999, 2'000'000, 1289.6899},
        UniformCase{"n65535", 65535, 65535, 65'535ull * 1'000, 67728.7738},
        // A thousand cells. 43691 rejects a third of all 16-bit words, 2^31 + 1 nearly half of
        // all 32-bit words and 3 * 2^30 a quarter: a plain modulo would double the low values.
        UniformCase{"n43691", 43691, 1000, 2'000'000, 1290.8239},
        UniformCase{"n65536", 65536, 1000, 2'000'000, 1290.8239},
        UniformCase{"n65537", 65537, 1000, 2'000'000, 1290.8239},
        UniformCase{"n2p31plus1", 0x80000001u, 1000, 2'000'000, 1290.8239},
        UniformCase{"n3x2p30", 0xC0000000u, 1000, 2'000'000, 1290.8239},
        UniformCase{"n2p32minus1", 0xFFFFFFFFu, 1000, 2'000'000, 1290.8239}),
    [](const auto& test) { return std::string(test.param.name); });

// Successive draws are independent: pairs of Draw(26) fill the 676 cells evenly.
TEST(DrawPairs, PassChiSquare) {
  constexpr std::uint64_t kPairs = 1'000'000;
  RandomSource source;
  std::vector<std::uint64_t> counts(26 * 26);
  for (std::uint64_t i = 0; i < kPairs; ++i) {
    const std::uint32_t first = source.Draw(26);
    ++counts[first * 26 + source.Draw(26)];
  }
  EXPECT_LT(ChiSquare(counts, std::vector<double>(counts.size(), kPairs / 676.0)), 919.1857);
}

// A mixed mode's share and class: Draw(100) and then a draw from its leftover, with a class of
// 26 (which never rejects the leftover) and of 30 (which rejects it 20 times in 650 and then
// draws from back words): every pair of values equally often.
TEST(DrawPairs, ShareThenClassPassChiSquare) {
  for (const auto& [classSize, critical] : {std::pair{26u, 3055.0008}, std::pair{30u, 3487.0691}}) {
    const std::uint64_t cells = 100 * classSize;
    const std::uint64_t pairs = cells * 1000;
    RandomSource source;
    std::vector<std::uint64_t> counts(cells);
    for (std::uint64_t i = 0; i < pairs; ++i) {
      const std::uint32_t share = source.Draw(100);
      ++counts[share * classSize + source.Draw(classSize)];
    }
    EXPECT_LT(ChiSquare(counts, std::vector<double>(cells, 1000.0)), critical)
        << "class of " << classSize;
  }
}

// A draw of 3 right after a draw of 65537 (a 16-bit word after a 32-bit one, and back):
// switching word sizes leaves no trace.
TEST(DrawPairs, AcrossWordSizesPassChiSquare) {
  constexpr std::uint64_t kPairs = 1'000'000;
  RandomSource source;
  std::vector<std::uint64_t> counts(10 * 3);
  for (std::uint64_t i = 0; i < kPairs; ++i) {
    const std::uint64_t wide = std::uint64_t{source.Draw(65537)} * 10 / 65537;
    ++counts[wide * 3 + source.Draw(3)];
  }
  std::vector<double> expected(counts.size());
  for (std::uint32_t cell = 0; cell < 30; ++cell) {
    expected[cell] = static_cast<double>(kPairs) * CellShare(cell / 3, 10, 65537) / 3.0;
  }
  EXPECT_LT(ChiSquare(counts, expected), 99.9406);
}

}  // namespace
}  // namespace morvane::reliability
