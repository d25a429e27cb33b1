#include "engine/minimum_counts.h"

#include <cmath>
#include <numeric>

namespace morvane::engine {

namespace {

// The shares of the mode's k-th class, out of 100.
std::uint64_t ShareOf(const DrawModeShape& shape, int k) {
  const std::uint32_t first = k == 0 ? 0 : shape.lastShare[static_cast<std::size_t>(k - 1)] + 1;
  const std::uint32_t last =
      k + 1 == shape.classes ? 99 : shape.lastShare[static_cast<std::size_t>(k)];
  return last - first + 1;
}

// The weights of the mode's classes: their shares over their greatest common divisor, which
// changes no chance and keeps the counts small (four classes of 25 shares weigh 1 each).
std::vector<std::uint64_t> WeightsOf(const DrawModeShape& shape) {
  std::vector<std::uint64_t> weights;
  std::uint64_t divisor = 0;
  for (int k = 0; k < shape.classes; ++k) {
    weights.push_back(ShareOf(shape, k));
    divisor = std::gcd(divisor, weights.back());
  }
  for (std::uint64_t& weight : weights)
    weight /= divisor;
  return weights;
}

}  // namespace

std::int64_t CountedClasses::BytesFor(const DrawModeShape& shape, const MinimumCounts& minimum,
                                      std::int64_t length) {
  double states = 1;
  for (int k = 0; k < shape.classes; ++k)
    states *= static_cast<double>(minimum[static_cast<std::size_t>(shape.order[k])]) + 1;
  const std::vector<std::uint64_t> weights = WeightsOf(shape);
  const double bitsPerPosition =
      std::log2(static_cast<double>(std::accumulate(weights.begin(), weights.end(), 0ull)));
  // Each entry of the table, and its limbs: left positions take about left * bits.
  const auto n = static_cast<double>(length);
  const double limbs = n * (n + 1) / 2 * bitsPerPosition / 64 + (n + 1);
  const double bytes = states * ((n + 1) * static_cast<double>(sizeof(BigNumber)) + limbs * 8);
  return bytes > 0x1p62 ? std::int64_t{1} << 62 : static_cast<std::int64_t>(bytes);
}

CountedClasses::CountedClasses(const DrawModeShape& shape, const MinimumCounts& minimum,
                               std::int64_t length)
    : length_(length), weight_(WeightsOf(shape)) {
  const std::size_t classes = weight_.size();
  for (std::size_t k = 0; k < classes; ++k)
    class_.push_back(shape.order[static_cast<int>(k)]);
  const LackingCounts lacking(minimum);
  states_ = lacking.States();
  start_ = lacking.Start();
  next_.resize(states_ * classes);
  lacking_.resize(states_);
  for (std::size_t state = 0; state < states_; ++state) {
    lacking_[state] = lacking.Characters(state);
    for (std::size_t k = 0; k < classes; ++k)
      next_[state * classes + k] = lacking.After(state, class_[k]);
  }
  table_.resize(static_cast<std::size_t>(length + 1) * states_);
  table_[0] = BigNumber(1);  // no position left and nothing lacking: the empty sequence
  BigNumber term;
  for (std::int64_t left = 1; left <= length; ++left) {
    for (std::size_t state = 0; state < states_; ++state) {
      if (lacking_[state] > left)
        continue;
      BigNumber& cell = table_[static_cast<std::size_t>(left) * states_ + state];
      for (std::size_t k = 0; k < classes; ++k) {
        BigNumber::Multiply(At(left - 1, next_[state * classes + k]), weight_[k], term);
        cell += term;
      }
    }
  }
}

double CountedClasses::ExpectedCount(int k) const {
  // Every order of the same classes weighs the same and meets the counts alike, so each position
  // is of class k as often as the first.
  const std::size_t place = static_cast<std::size_t>(k);
  if (length_ == 0 || Total().IsZero())
    return 0;
  const BigNumber& after = At(length_ - 1, next_[start_ * weight_.size() + place]);
  if (after.IsZero())
    return 0;
  return static_cast<double>(length_) *
         std::exp2(std::log2(static_cast<double>(weight_[place])) + after.Log2() - Total().Log2());
}

}  // namespace morvane::engine
