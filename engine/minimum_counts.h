// Minimum counts per class: every password holds at least so many characters of each class
// (every class at least once is one of each ticked class), drawn exactly from the run's own
// distribution given that it meets them, never by drawing again until it does.
//
// A position of a mixed mode draws its class by a share of 100 (kDrawModes), then a character
// of that class. So the classes of a password are a sequence in which each class weighs its
// shares, and the passwords that meet the counts are those whose sequence does. CountedClasses
// counts, exactly, the weighted sequences that meet the counts from each state (the positions
// left and what each class still lacks); a password draws one number below their total
// (DrawBelow) and reads its sequence off it position by position, each class taking a block of
// the number in proportion to its weight times the sequences after it, up to the position where
// the password lacks nothing more. Each of those positions' characters is then drawn from its
// class alone, as a mask's U, L, N or S draws it; the positions after them meet every count
// whatever they hold, so they draw as the mode draws any position.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/big_number.h"
#include "engine/character_draw.h"
#include "rtl/wipe.h"

namespace morvane::engine {

// The least number of characters of each class, by CharacterClass.
using MinimumCounts = std::array<std::int64_t, 4>;

// The most memory the count of a plan may take: beyond it a plan is refused (too large) rather
// than made slowly.
inline constexpr std::int64_t kMaxCountingBytes = std::int64_t{64} << 20;

// What each class still lacks of its minimum count, as one number in mixed radix (a digit of
// minimum + 1 values for each class): 0 lacks nothing, Start() lacks every minimum. The state that
// the counts of class sequences and of pronounceable strings walk through.
class LackingCounts {
 public:
  explicit LackingCounts(const MinimumCounts& minimum) {
    for (std::size_t c = 0; c < 4; ++c) {
      radix_[c] = static_cast<std::size_t>(minimum[c]) + 1;
      stride_[c] = states_;
      states_ *= radix_[c];
      start_ += (radix_[c] - 1) * stride_[c];
    }
  }

  std::size_t States() const { return states_; }
  std::size_t Start() const { return start_; }
  // What is still lacking after a character of class c.
  std::size_t After(std::size_t lacking, CharacterClass c) const {
    const auto k = static_cast<std::size_t>(c);
    return lacking / stride_[k] % radix_[k] > 0 ? lacking - stride_[k] : lacking;
  }
  // The characters still lacking, of every class together.
  std::int64_t Characters(std::size_t lacking) const {
    std::int64_t characters = 0;
    for (std::size_t k = 0; k < 4; ++k)
      characters += static_cast<std::int64_t>(lacking / stride_[k] % radix_[k]);
    return characters;
  }

 private:
  std::array<std::size_t, 4> radix_{};
  std::array<std::size_t, 4> stride_{};
  std::size_t states_ = 1;
  std::size_t start_ = 0;
};

class CountedClasses {
 public:
  // The class sequences of length positions of the mode's classes with at least minimum[c] of
  // each class c (a class not in the mode must have none). length <= kMaxPasswordLength, and
  // BytesFor(...) <= kMaxCountingBytes, are the caller's to check.
  CountedClasses(const DrawModeShape& shape, const MinimumCounts& minimum, std::int64_t length);

  // About the memory the count takes.
  static std::int64_t BytesFor(const DrawModeShape& shape, const MinimumCounts& minimum,
                               std::int64_t length);

  std::int64_t Length() const { return length_; }
  // The weighted sequences that meet the counts: zero when none does.
  const BigNumber& Total() const { return At(length_, start_); }
  // The expected number of positions of the mode's k-th class in a password that meets them.
  double ExpectedCount(int k) const;
  // The class of the mode's k-th place and its weight (the shares, over their common divisor).
  int Classes() const { return static_cast<int>(weight_.size()); }
  CharacterClass ClassAt(int k) const { return class_[static_cast<std::size_t>(k)]; }
  std::uint64_t WeightAt(int k) const { return weight_[static_cast<std::size_t>(k)]; }

  // What a draw works in, kept by its caller from password to password; wiped after each.
  struct Scratch {
    BigNumber rank;
    BigNumber block;
    std::vector<CharacterClass> classes;
  };

  // The classes of one password's first positions, into scratch.classes: one
  // DrawBelow(Total()), then read off up to the position where the password lacks nothing more.
  // The sequences that meet the counts and share those first classes go on with every sequence
  // of the positions left, each as often as its weight: the positions left draw as the mode's
  // own positions do, and reading them off the number would only cost time (at 1,024 positions,
  // a thousand passes over a number of thousands of bits).
  template <class Source>
  void Draw(Source& source, Scratch& scratch) const {
    DrawBelow(source, Total(), scratch.rank);
    scratch.classes.clear();
    std::size_t state = start_;
    for (std::int64_t left = length_; left > 0 && lacking_[state] > 0; --left) {
      const std::size_t stateBefore = state;
      for (std::size_t k = 0; k < weight_.size(); ++k) {
        const std::size_t next = next_[stateBefore * weight_.size() + k];
        const BigNumber& after = At(left - 1, next);
        if (after.IsZero())
          continue;
        BigNumber::Multiply(after, weight_[k], scratch.block);
        if (scratch.rank < scratch.block) {
          // The block is the sequences after this class, each weight_[k] times over.
          scratch.rank.DivideBy(weight_[k]);
          scratch.classes.push_back(class_[k]);
          state = next;
          break;
        }
        scratch.rank -= scratch.block;
      }
    }
    scratch.rank.Wipe();
  }

 private:
  const BigNumber& At(std::int64_t left, std::size_t state) const {
    return table_[static_cast<std::size_t>(left) * states_ + state];
  }

  std::int64_t length_;
  std::vector<CharacterClass> class_;
  std::vector<std::uint64_t> weight_;
  // A state is what each class still lacks, in mixed radix; start_ lacks every minimum, 0 none.
  std::size_t states_ = 1;
  std::size_t start_ = 0;
  std::vector<std::size_t> next_;      // the state after a position of class k: [state * K + k]
  std::vector<std::int64_t> lacking_;  // the positions a state still lacks in all
  // [left * states_ + state]: the weighted sequences of left positions from state that meet the
  // counts.
  std::vector<BigNumber> table_;
};

// Wipes what a draw left of a password's classes.
inline void WipeClasses(CountedClasses::Scratch& scratch) {
  if (!scratch.classes.empty())
    rtl::Wipe(scratch.classes.data(), scratch.classes.size() * sizeof(CharacterClass));
}

}  // namespace morvane::engine
