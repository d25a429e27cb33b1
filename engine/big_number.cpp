/*
 * Arithmetic for BigNumber, whose limbs are kept least significant first, with unsigned __int128
 * intermediates holding each carry, borrow, product and partial quotient. Every operation that can
 * leave zero limbs on top calls Trim, and the ordering operator depends on that: it compares limb
 * counts before limbs. ToDecimal divides a copy by 10^19 again and again, and Wipe clears the
 * vector's whole capacity.
 */
#include "engine/big_number.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

__extension__ using Wide = unsigned __int128;

}  // namespace

BigNumber::BigNumber(std::uint64_t value) {
  if (value != 0)
    limbs_.push_back(value);
}

void BigNumber::Trim() {
  while (!limbs_.empty() && limbs_.back() == 0)
    limbs_.pop_back();
}

std::int64_t BigNumber::BitLength() const {
  if (limbs_.empty())
    return 0;
  return static_cast<std::int64_t>(64 * limbs_.size()) - std::countl_zero(limbs_.back());
}

double BigNumber::Log2() const {
  if (limbs_.empty())
    return -std::numeric_limits<double>::infinity();
  // The top 128 bits carry all a double can hold; the rest only shift it.
  const std::size_t size = limbs_.size();
  // The top two limbs are combined into one double, and every lower limb adds 64 to the exponent.
  // For three limbs, the result is log2(top·2^64 + next) + 64.
  double top = static_cast<double>(limbs_[size - 1]);
  if (size >= 2)
    top = top * 0x1p64 + static_cast<double>(limbs_[size - 2]);
  const double shift = 64.0 * static_cast<double>(size >= 2 ? size - 2 : 0);
  return std::log2(top) + shift;
}

std::string BigNumber::ToDecimal() const {
  if (limbs_.empty())
    return "0";
  BigNumber rest = *this;
  std::string digits;
  while (!rest.IsZero()) {
    std::uint64_t chunk = rest.DivideBy(10'000'000'000'000'000'000u);
    // Every chunk below the top one gives all 19 digits, zeros included. The top chunk stops once
    // its digits run out, so no leading zeros appear. For 10^19, the first chunk is 0 and writes
    // 19 zeros; the next chunk is 1 and writes "1".
    for (int k = 0; k < 19 && (chunk != 0 || !rest.IsZero()); ++k) {
      digits += static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

BigNumber& BigNumber::operator+=(const BigNumber& other) {
  if (limbs_.size() < other.limbs_.size())
    limbs_.resize(other.limbs_.size(), 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    const std::uint64_t add = i < other.limbs_.size() ? other.limbs_[i] : 0;
    // Past other's limbs with no carry, the remaining limbs stay as they are.
    if (add == 0 && carry == 0 && i >= other.limbs_.size())
      break;
    const Wide sum = Wide{limbs_[i]} + add + carry;
    limbs_[i] = static_cast<std::uint64_t>(sum);
    carry = static_cast<std::uint64_t>(sum >> 64);
  }
  if (carry != 0)
    limbs_.push_back(carry);
  return *this;
}

BigNumber& BigNumber::operator-=(const BigNumber& other) {
  if (*this < other)
    throw std::logic_error("BigNumber: a larger number subtracted");
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    const std::uint64_t sub = i < other.limbs_.size() ? other.limbs_[i] : 0;
    if (sub == 0 && borrow == 0 && i >= other.limbs_.size())
      break;
    const std::uint64_t value = limbs_[i];
    limbs_[i] = value - sub - borrow;
    // The limb underflowed if sub exceeded value or if the borrow took value - sub below zero.
    borrow = (value < sub || value - sub < borrow) ? 1 : 0;
  }
  // Subtraction can zero the top limbs, so Trim must run before the size-first comparison sees
  // this number.
  Trim();
  return *this;
}

void BigNumber::Multiply(const BigNumber& a, std::uint64_t factor, BigNumber& out) {
  if (factor == 0 || a.IsZero()) {
    out.limbs_.clear();
    return;
  }
  // When out is a, each limb is read before it is overwritten. That makes the in-place call from
  // operator*= correct.
  out.limbs_.resize(a.limbs_.size());
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
    const Wide product = Wide{a.limbs_[i]} * factor + carry;
    out.limbs_[i] = static_cast<std::uint64_t>(product);
    carry = static_cast<std::uint64_t>(product >> 64);
  }
  if (carry != 0)
    out.limbs_.push_back(carry);
}

BigNumber& BigNumber::operator*=(std::uint64_t factor) {
  Multiply(*this, factor, *this);
  return *this;
}

BigNumber operator*(const BigNumber& a, const BigNumber& b) {
  BigNumber product;
  if (a.IsZero() || b.IsZero())
    return product;
  product.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
  for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
      // The sum is at most (2^64-1)^2 + 2(2^64-1) = 2^128-1, so it fits in Wide.
      const Wide sum = Wide{a.limbs_[i]} * b.limbs_[j] + product.limbs_[i + j] + carry;
      product.limbs_[i + j] = static_cast<std::uint64_t>(sum);
      carry = static_cast<std::uint64_t>(sum >> 64);
    }
    // No earlier row reaches this slot, so the carry can be stored without adding.
    product.limbs_[i + b.limbs_.size()] = carry;
  }
  product.Trim();
  return product;
}

std::uint64_t BigNumber::DivideBy(std::uint64_t divisor) {
  if (divisor == 0)
    throw std::logic_error("BigNumber: division by zero");
  std::uint64_t remainder = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) {
    // The remainder is below divisor, so value / divisor fits in 64 bits.
    const Wide value = (Wide{remainder} << 64) | limbs_[i];
    limbs_[i] = static_cast<std::uint64_t>(value / divisor);
    remainder = static_cast<std::uint64_t>(value % divisor);
  }
  Trim();
  return remainder;
}

std::strong_ordering operator<=>(const BigNumber& a, const BigNumber& b) {
  if (a.limbs_.size() != b.limbs_.size())
    return a.limbs_.size() <=> b.limbs_.size();
  for (std::size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i])
      return a.limbs_[i] <=> b.limbs_[i];
  }
  return std::strong_ordering::equal;
}

void BigNumber::SetLimbs(const std::uint64_t* limbs, std::size_t count) {
  limbs_.assign(limbs, limbs + count);
  Trim();
}

void BigNumber::Wipe() {
  // Resizing to capacity brings in the bytes left past the size by earlier, larger values, so the
  // wipe covers them as well.
  limbs_.resize(limbs_.capacity());
  rtl::Wipe(limbs_.data(), limbs_.size() * sizeof(std::uint64_t));
  limbs_.clear();
}

}  // namespace morvane::engine
