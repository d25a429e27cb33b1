#include "engine/big_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "tests/engine/scripted_source.h"

namespace morvane::engine {
namespace {

using testing::ScriptedSource;

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

BigNumber PowerOfTwo(int exponent) {
  BigNumber n(1);
  for (int k = 0; k < exponent; ++k)
    n *= 2;
  return n;
}

BigNumber FromLimbs(std::vector<std::uint64_t> limbs) {
  BigNumber n;
  n.SetLimbs(limbs.data(), limbs.size());
  return n;
}

TEST(BigNumber, AdditionCarriesThroughEveryFullLimb) {
  BigNumber n = FromLimbs({kAllOnes, kAllOnes, kAllOnes});
  n += BigNumber(1);
  EXPECT_EQ(n, PowerOfTwo(192));
  EXPECT_EQ(n.Limbs(), (std::vector<std::uint64_t>{0, 0, 0, 1}));
  // The shorter number on the left takes the longer one's limbs.
  BigNumber small(5);
  small += FromLimbs({kAllOnes, 7});
  EXPECT_EQ(small, FromLimbs({4, 8}));
  EXPECT_EQ(PowerOfTwo(64).ToDecimal(), "18446744073709551616");
  EXPECT_EQ(PowerOfTwo(128).ToDecimal(), "340282366920938463463374607431768211456");
}

TEST(BigNumber, SubtractionBorrowsAndDropsTheEmptyTop) {
  BigNumber n = PowerOfTwo(192);
  n -= BigNumber(1);
  EXPECT_EQ(n, FromLimbs({kAllOnes, kAllOnes, kAllOnes}));
  n -= FromLimbs({kAllOnes, kAllOnes, kAllOnes});
  EXPECT_TRUE(n.IsZero());
  EXPECT_TRUE(n.Limbs().empty());
  BigNumber m = FromLimbs({0, 1});  // a borrow out of a limb that the subtrahend does not reach
  m -= BigNumber(1);
  EXPECT_EQ(m, BigNumber(kAllOnes));
  // A borrow into a limb that then equals the subtrahend's: 3 * 2^64 + 5 - (2 * 2^64 + 6).
  BigNumber k = FromLimbs({5, 3});
  k -= FromLimbs({6, 2});
  EXPECT_EQ(k, BigNumber(kAllOnes));
  BigNumber three(3);
  EXPECT_THROW(three -= BigNumber(4), std::logic_error);
  EXPECT_THROW(three -= FromLimbs({0, 1}), std::logic_error);
  EXPECT_EQ(three, BigNumber(3));
}

TEST(BigNumber, ProductsCarryIntoNewLimbs) {
  BigNumber n(kAllOnes);
  n *= kAllOnes;
  EXPECT_EQ(n.ToDecimal(), "340282366920938463426481119284349108225");
  n *= 0;
  EXPECT_TRUE(n.IsZero());
  const BigNumber square = FromLimbs({kAllOnes, kAllOnes}) * FromLimbs({kAllOnes, kAllOnes});
  EXPECT_EQ(square.ToDecimal(),
            "115792089237316195423570985008687907852589419931798687112530834793049593217025");
  BigNumber factorial(1);
  for (std::uint64_t k = 2; k <= 40; ++k)
    factorial *= k;
  BigNumber other(1);
  for (int k = 0; k < 30; ++k)
    other *= 10;
  other += BigNumber(7);
  EXPECT_EQ((factorial * other).ToDecimal(),
            "815915283247897734345611269601827301254735284140419278887172811259904000000000");
  EXPECT_EQ(factorial * other, other * factorial);
  EXPECT_TRUE((factorial * BigNumber()).IsZero());
  BigNumber into(99);
  BigNumber::Multiply(factorial, 3, into);
  BigNumber thrice = factorial;
  thrice += factorial;
  thrice += factorial;
  EXPECT_EQ(into, thrice);
}

TEST(BigNumber, DivisionBySmallNumbersGivesTheRemainder) {
  BigNumber n = PowerOfTwo(200);
  n += BigNumber(11);
  BigNumber q = n;
  EXPECT_EQ(q.DivideBy(100), (PowerOfTwo(200).DivideBy(100) + 11) % 100);
  BigNumber back = q;
  back *= 100;
  back += BigNumber((PowerOfTwo(200).DivideBy(100) + 11) % 100);
  EXPECT_EQ(back, n);
  BigNumber limb = FromLimbs({0, 1});
  EXPECT_EQ(limb.DivideBy(kAllOnes), 1u);
  EXPECT_EQ(limb, BigNumber(1));
  EXPECT_THROW(limb.DivideBy(0), std::logic_error);
}

TEST(BigNumber, ComparesByValue) {
  EXPECT_LT(BigNumber(kAllOnes), FromLimbs({0, 1}));
  EXPECT_GT(FromLimbs({0, 2}), FromLimbs({kAllOnes, 1}));
  EXPECT_EQ(FromLimbs({3, 0, 0}), BigNumber(3));  // zero limbs on top are dropped
  EXPECT_LT(BigNumber(), BigNumber(1));
  EXPECT_EQ(BigNumber(0), BigNumber());
}

TEST(BigNumber, BitLengthAndLog2HoldAtTheLimbEdges) {
  const struct {
    BigNumber n;
    std::int64_t bits;
    double log2;
  } kCases[] = {
      {BigNumber(), 0, -std::numeric_limits<double>::infinity()},
      {BigNumber(1), 1, 0},
      {BigNumber(std::uint64_t{1} << 63), 64, 63},
      {BigNumber(kAllOnes), 64, 64},  // to a double's precision
      {PowerOfTwo(64), 65, 64},
      {PowerOfTwo(1000), 1001, 1000},
      {[] {
         BigNumber n = PowerOfTwo(6000);
         n *= 3;
         return n;
       }(),
       6002, 6000 + std::log2(3.0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n.ToDecimal().substr(0, 30));
    EXPECT_EQ(c.n.BitLength(), c.bits);
    if (std::isinf(c.log2))
      EXPECT_TRUE(std::isinf(c.n.Log2()) && c.n.Log2() < 0);
    else
      EXPECT_NEAR(c.n.Log2(), c.log2, 1e-9 * std::max(1.0, c.log2));
  }
}

TEST(BigNumber, WipeLeavesZero) {
  BigNumber n = PowerOfTwo(300);
  n.Wipe();
  EXPECT_TRUE(n.IsZero());
  n += BigNumber(4);
  EXPECT_EQ(n, BigNumber(4));
}

// DrawBelow makes exactly these draws: the top 16 bits of n - 1 that are not zero by Draw(top + 1),
// each 16 bits below by Draw(65536), a number above n - 1 thrown away as soon as it shows.
TEST(DrawBelow, DrawsSixteenBitsAtATimeFromTheTop) {
  BigNumber out;
  {
    ScriptedSource source;  // n = 1: one number, no draw
    DrawBelow(source, BigNumber(1), out);
    EXPECT_TRUE(out.IsZero());
  }
  {
    ScriptedSource source;
    source.Then(1000, 999);
    DrawBelow(source, BigNumber(1000), out);
    EXPECT_EQ(out, BigNumber(999));
  }
  {
    ScriptedSource source;  // n = 65536: m = 65535 fills one piece
    source.Then(65536, 65535);
    DrawBelow(source, BigNumber(65536), out);
    EXPECT_EQ(out, BigNumber(65535));
  }
  {
    // n = 2^64 + 1: m = 2^64, top piece 1 in the second limb. 2^64 + 1 shows at the last piece
    // and is thrown away; 2^64 is kept; then a number whose top is below is kept at once.
    ScriptedSource source;
    source.Then(2, 1).Then(65536, 0, 3).Then(65536, 1);
    source.Then(2, 1).Then(65536, 0, 4);
    BigNumber n = PowerOfTwo(64);
    n += BigNumber(1);
    DrawBelow(source, n, out);
    EXPECT_EQ(out, PowerOfTwo(64));
  }
  {
    // A piece above m's stops the draw there: the pieces below it are never drawn.
    ScriptedSource source;
    source.Then(3, 2).Then(65536, 9);                  // 2:9 > 2:5, thrown away after two draws
    source.Then(3, 1).Then(65536, 65535);              // 1:65535 kept
    DrawBelow(source, BigNumber(2 * 65536 + 6), out);  // m = 2:5
    EXPECT_EQ(out, BigNumber(65536 + 65535));
  }
}

// Answers each Draw(n) with the next value of a list: the test walks every list of answers.
struct ListSource {
  const std::vector<std::uint32_t>& answers;
  std::vector<std::uint32_t> asked;
  std::uint32_t Draw(std::uint32_t n) {
    const std::uint32_t value = asked.size() < answers.size() ? answers[asked.size()] : 0;
    asked.push_back(n);
    return value < n ? value : n - 1;
  }
};

// Every way the first round of draws can go ends in a number below n or in a new round; the
// numbers kept are 0 .. n-1, each from exactly one way: the draw is uniform.
TEST(DrawBelow, EveryNumberBelowNComesFromExactlyOneRound) {
  for (const std::uint32_t n : {2u, 7u, 65536u, 65537u, 2u * 65536u + 6u, 3u * 65536u}) {
    SCOPED_TRACE(n);
    const std::uint32_t m = n - 1;
    const std::uint32_t top = m > 0xFFFF ? m >> 16 : m;
    std::multiset<std::uint32_t> kept;
    std::uint64_t rejected = 0;
    for (std::uint32_t high = 0; high <= top; ++high) {
      for (std::uint32_t low = 0; low < (m > 0xFFFF ? 0x10000u : 1u); ++low) {
        const std::vector<std::uint32_t> answers = m > 0xFFFF
                                                       ? std::vector<std::uint32_t>{high, low, 0, 0}
                                                       : std::vector<std::uint32_t>{high, 0};
        ListSource source{answers, {}};
        BigNumber out;
        DrawBelow(source, BigNumber(n), out);
        const std::size_t firstRound = m > 0xFFFF ? 2 : 1;
        if (source.asked.size() > firstRound) {
          ++rejected;
          continue;
        }
        ASSERT_LE(out.Limbs().size(), 1u);
        kept.insert(out.IsZero() ? 0u : static_cast<std::uint32_t>(out.Limbs()[0]));
      }
    }
    EXPECT_EQ(kept.size(), n);
    EXPECT_EQ(std::set<std::uint32_t>(kept.begin(), kept.end()).size(), n);
    EXPECT_EQ(*kept.rbegin(), m);
    // At least half of every round is kept.
    EXPECT_LE(rejected, kept.size());
  }
}

}  // namespace
}  // namespace morvane::engine
