// Exact unsigned whole numbers of any size, for counting what a rule can make (the passwords that
// meet minimum counts run to 2^6800 and more) and for drawing one of them exactly uniformly.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/wipe.h"

namespace morvane::engine {

// An unsigned whole number of as many 64-bit limbs as it needs, least significant first, with no
// zero limb on top (zero has none).
class BigNumber {
 public:
  BigNumber() = default;
  explicit BigNumber(std::uint64_t value);
  BigNumber(const BigNumber&) = default;
  BigNumber& operator=(const BigNumber&) = default;
  BigNumber(BigNumber&&) = default;
  BigNumber& operator=(BigNumber&&) = default;
  ~BigNumber() = default;

  bool IsZero() const { return limbs_.empty(); }
  // The bits it takes: 0 for zero, 1 for one, 64 for 2^63.
  std::int64_t BitLength() const;
  // log2 of the number as a double (-infinity for zero), good to the double's precision however
  // large the number.
  double Log2() const;
  // The number in decimal, for messages and tests.
  std::string ToDecimal() const;

  BigNumber& operator+=(const BigNumber& other);
  // Fails with std::logic_error when other is larger: the numbers are unsigned.
  BigNumber& operator-=(const BigNumber& other);
  BigNumber& operator*=(std::uint64_t factor);
  friend BigNumber operator*(const BigNumber& a, const BigNumber& b);
  // Divides by divisor (at least 1) and returns the remainder.
  std::uint64_t DivideBy(std::uint64_t divisor);
  // Sets out to a * factor, reusing out's room.
  static void Multiply(const BigNumber& a, std::uint64_t factor, BigNumber& out);

  friend bool operator==(const BigNumber&, const BigNumber&) = default;
  friend std::strong_ordering operator<=>(const BigNumber& a, const BigNumber& b);

  // The limbs, least significant first; for the uniform draw and for wiping.
  const std::vector<std::uint64_t>& Limbs() const { return limbs_; }
  // Sets the number from limbs, least significant first (zero limbs on top are dropped).
  void SetLimbs(const std::uint64_t* limbs, std::size_t count);
  // Overwrites the limbs (the number may have held a secret) and sets it to zero.
  void Wipe();

 private:
  void Trim();

  std::vector<std::uint64_t> limbs_;
};

// A whole number uniform on 0 .. n-1 (n at least 1) into out, exactly (n = 1 draws nothing):
// with m = n - 1, the top
// 16 bits of m that are not all zero are drawn with one Draw(top + 1), every 16 bits below them
// with Draw(65536), from the top down; a number above m is thrown away as soon as it shows and
// the draw made again from the top. At least half the draws are kept. Every word goes through
// the source's Draw, so a scripted source sees each one and the production source reads its
// keystream as any other draw does.
template <class Source>
void DrawBelow(Source& source, const BigNumber& n, BigNumber& out) {
  const std::vector<std::uint64_t>& limbs = n.Limbs();
  // m = n - 1, in 16-bit pieces.
  std::vector<std::uint16_t> m;
  std::uint64_t borrow = 1;
  for (std::uint64_t limb : limbs) {
    const std::uint64_t value = limb - borrow;
    borrow = limb < borrow ? 1 : 0;
    for (int k = 0; k < 4; ++k)
      m.push_back(static_cast<std::uint16_t>(value >> (16 * k)));
  }
  while (m.size() > 1 && m.back() == 0)
    m.pop_back();
  // One number only: nothing to draw.
  if (m.empty() || (m.size() == 1 && m[0] == 0)) {
    out = BigNumber();
    return;
  }
  std::vector<std::uint64_t> drawn((m.size() + 3) / 4);
  for (;;) {
    std::fill(drawn.begin(), drawn.end(), 0);
    bool below = false;
    bool over = false;
    for (std::size_t i = m.size(); i-- > 0;) {
      const std::uint32_t piece =
          i + 1 == m.size() ? source.Draw(std::uint32_t{m[i]} + 1) : source.Draw(0x10000u);
      drawn[i / 4] |= std::uint64_t{piece} << (16 * (i % 4));
      if (!below) {
        if (piece > m[i]) {
          over = true;
          break;
        }
        below = piece < m[i];
      }
    }
    if (!over)
      break;
  }
  out.SetLimbs(drawn.data(), drawn.size());
  rtl::Wipe(drawn.data(), drawn.size() * sizeof(std::uint64_t));
}

}  // namespace morvane::engine
