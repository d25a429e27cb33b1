// A source that answers DrawBelow(total) so that it gives a chosen number: tests walk every number
// below a count to see what each draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/big_number.h"

namespace morvane::engine::testing {

// Answers DrawBelow(total) with the 16-bit pieces of rank, from the top: the draw gives rank.
class RankSource {
 public:
  RankSource(const BigNumber& total, std::uint64_t rank) : rank_(rank) {
    BigNumber m = total;
    m -= BigNumber(1);
    while (m.BitLength() > 16 * pieces_)
      ++pieces_;
  }
  std::uint32_t Draw(std::uint32_t n) {
    EXPECT_GT(pieces_, 0);
    --pieces_;
    const auto piece = static_cast<std::uint32_t>((rank_ >> (16 * pieces_)) & 0xFFFF);
    EXPECT_LT(piece, n);
    return piece;
  }
  int PiecesLeft() const { return pieces_; }

 private:
  std::uint64_t rank_;
  int pieces_ = 0;
};

}  // namespace morvane::engine::testing
