#pragma once

// What the fill loops share: the exact division the vector tests use, the scalar steps for a
// candidate, the exact check of a word a block's test flagged, and the loop over blocks that
// every path runs with its own lanes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine::fill {

using Shape = PreparedRule::Shape;

constexpr std::uint32_t kShareN = 100;
// A share's fresh draw: w < 65000 gives w / 650 and leaves w mod 650.
constexpr std::uint32_t kShareDivisor = RandomSource::FreshStep(kShareN);

// Division of a 16-bit word by a divisor of 2 .. 65536 with one high multiply, a shift and an
// add, the same in every lane: q = (h + ((w - h) >> 1)) >> shift with h = (w * magic) >> 16
// (libdivide's branch-free unsigned method). The tests check it for every divisor the rules
// use over every word.
struct Divider16 {
  std::uint16_t magic = 0;
  std::uint16_t shift = 0;
};

constexpr Divider16 MakeDivider16(std::uint32_t divisor) {
  const int floorLog2 = std::bit_width(divisor) - 1;
  if (std::has_single_bit(divisor))
    return {0, static_cast<std::uint16_t>(floorLog2 - 1)};
  const std::uint32_t numerator = std::uint32_t{1} << (16 + floorLog2);
  auto proposed = static_cast<std::uint16_t>(numerator / divisor);
  const std::uint32_t remainder = numerator % divisor;
  proposed = static_cast<std::uint16_t>(proposed + proposed);
  if (2 * remainder >= divisor)
    proposed = static_cast<std::uint16_t>(proposed + 1);
  return {static_cast<std::uint16_t>(proposed + 1), static_cast<std::uint16_t>(floorLog2)};
}

constexpr std::uint32_t Divide16(std::uint32_t word, std::uint32_t magic, std::uint32_t shift) {
  const std::uint32_t high = (word * magic) >> 16;
  return (high + ((word - high) >> 1)) >> shift;
}
constexpr std::uint32_t Divide16(std::uint32_t word, Divider16 divider) {
  return Divide16(word, divider.magic, divider.shift);
}

// The back words a block's flagged candidates may take: those before back, down to the end of
// the block's own words.
class BackWords {
 public:
  BackWords(const std::uint8_t* back, const std::uint8_t* limit) : back_(back), limit_(limit) {}
  bool Take(std::uint32_t& word) {
    if (back_ - limit_ < 2)
      return false;
    back_ -= 2;
    std::uint16_t w;
    std::memcpy(&w, back_, 2);
    word = w;
    return true;
  }
  const std::uint8_t* Position() const { return back_; }
  void Restore(const std::uint8_t* position) { back_ = position; }

 private:
  const std::uint8_t* back_;
  const std::uint8_t* limit_;
};

// Where a fill writes candidates (as the pool keeps them, pool_fill.h): candidate j's word at
// base + 2j and its extra half at base + 2 * stride + 2j (the pool: stride kCandidateCount).
struct Out {
  std::uint8_t* base;
  std::size_t stride;

  void Half(std::size_t half, std::uint32_t value) const {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(base + 2 * half, &v, 2);
  }
  void Set(std::size_t j, std::uint32_t word, std::uint32_t extra) const {
    Half(j, word);
    Half(stride + j, extra);
  }
  Out At(std::size_t j) const { return {base + 2 * j, stride}; }
};

inline Out PoolOut(std::int32_t* pool, int i) {
  return Out{reinterpret_cast<std::uint8_t*>(pool), static_cast<std::size_t>(kCandidateCount)}.At(
      static_cast<std::size_t>(i));
}

// One candidate drawn through Draw, which refills the buffer: the index of its character in
// DrawTables::Codes().
inline std::uint32_t ScalarIndex(RandomSource& source, const PreparedRule& rule) {
  const int slot = rule.shape == Shape::Mixed ? rule.slotOfShare[source.Draw(kShareN)] : 0;
  return rule.offset[slot] + source.Draw(rule.n[slot]);
}

// The same kept in the pool as candidate i (FillPool).
inline void ScalarCandidate(RandomSource& source, const DrawTables& tables,
                            const PreparedRule& rule, std::int32_t* pool, int i) {
  const std::uint32_t index = ScalarIndex(source, rule);
  if (!rule.wordsInPool) {
    pool[i] = tables.Codes()[index];
  } else if (rule.shape == Shape::Mixed) {
    PoolOut(pool, i).Set(0, kMixedIndexInPool, index);
  } else {
    PoolOut(pool, i).Set(0, index, kSingleIndexInPool);
  }
}

// A fresh draw of a slot from the back: its accepted word. False when the block's words are
// reached.
inline bool FreshFromBack(BackWords& back, const PreparedRule& rule, int slot,
                          std::uint32_t& word) {
  do {
    if (!back.Take(word))
      return false;
  } while (word >= rule.freshBound[slot]);
  return true;
}

// The candidates of a word that the block's test flagged, checked exactly and drawn as Draw
// would: a rejected first draw goes on with back words, a rejected leftover draw is drawn fresh
// from the back. Writes the word's candidates (one for a mixed rule, two for a single class);
// false, with back words taken, when the back words run into the block's.
inline bool CheckFlagged(std::uint32_t word, BackWords& back, const PreparedRule& rule,
                         const Out& out) {
  if (rule.shape == Shape::Mixed) {
    while (word >= kShareN * kShareDivisor) {
      if (!back.Take(word))
        return false;
    }
    const int slot = rule.slotOfShare[word / kShareDivisor];
    std::uint32_t fresh = 0;
    if (word % kShareDivisor >= rule.leftoverBound[slot] && !FreshFromBack(back, rule, slot, fresh))
      return false;
    out.Set(0, word, fresh);
    return true;
  }
  while (word >= rule.freshBound[0]) {
    if (!back.Take(word))
      return false;
  }
  out.Set(0, word, kFirstOfPair);
  const std::uint32_t rest =
      word -
      Divide16(word, rule.freshDivider.magic, rule.freshDivider.shift) * rule.freshDivisor[0];
  if (rest < rule.leftoverBound[0]) {
    out.Set(1, word, kSecondOfPair);
    return true;
  }
  std::uint32_t fresh;
  if (!FreshFromBack(back, rule, 0, fresh))
    return false;
  out.Set(1, fresh, kFirstOfPair);
  return true;
}

inline std::uint32_t WordAt(const std::uint8_t* words, std::size_t index) {
  std::uint16_t word;
  std::memcpy(&word, words + 2 * index, 2);
  return word;
}

// Checks the words of a block that its test flagged, in order (kBits mask bits a word), writing
// their candidates from out on; back words come from before back down to limit, and back moves
// past those taken. Returns the words settled: all of them, or those before the first whose
// back words would reach limit.
template <unsigned kBits>
inline int CheckFlaggedWords(std::uint64_t mask, const std::uint8_t* block, int words,
                             const std::uint8_t* limit, const std::uint8_t*& back,
                             const PreparedRule& rule, const Out& out) {
  BackWords backWords(back, limit);
  while (mask != 0) {
    const int word = std::countr_zero(mask) / static_cast<int>(kBits);
    mask &= ~(((std::uint64_t{1} << kBits) - 1) << (kBits * static_cast<unsigned>(word)));
    const std::uint8_t* before = backWords.Position();
    if (!CheckFlagged(
            WordAt(block, static_cast<std::size_t>(word)), backWords, rule,
            out.At(static_cast<std::size_t>(word) * (rule.shape == Shape::Mixed ? 1u : 2u)))) {
      back = before;
      return word;
    }
  }
  back = backWords.Position();
  return words;
}

// The loop every path runs, for a rule whose pool keeps words. A block is Lanes::kWords words
// from the front of the buffer, each a candidate (mixed) or two (single class), stored as they
// stand; the words the block's test flags are then checked one by one, in order, and those
// whose draws were rejected take back words. The pool's last candidates and the buffer's last
// words make a shorter block. A candidate is drawn through Draw instead where a leftover would
// serve its first draw (after another draw left one), and from the word whose back words would
// run into the block's words on (near a refill). Lanes gives kWords, kMaskBitsPerWord,
// RejectMask(words) (kMaskBitsPerWord bits set for each word that may have a rejected draw),
// Store(words, out) (the candidates of kWords unflagged words) and TryBlock(words, back, out)
// (a whole block's entries and the back words it takes, moving back, when it can do the block
// on its own, as when no word is flagged); a vector path's caller is compiled for the lanes'
// instructions and flattened, so that they are inlined.
template <class Lanes>
inline void FillBlocks(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                       const Lanes& lanes, std::int32_t* pool) {
  constexpr int kWords = Lanes::kWords;
  constexpr std::size_t kBytes = 2 * kWords;
  constexpr unsigned kBits = Lanes::kMaskBitsPerWord;
  const int perWord = rule.shape == Shape::Mixed ? 1 : 2;
  const int blockCandidates = kWords * perWord;
  const std::uint32_t firstN = rule.shape == Shape::Mixed ? kShareN : rule.n[0];
  int i = 0;
  bool drawNext = false;
  while (i < kCandidateCount) {
    if (drawNext || source.LeftoverServes(firstN) || source.PendingBytes() < 2 ||
        kCandidateCount - i < perWord) {
      ScalarCandidate(source, tables, rule, pool, i++);
      drawNext = false;
      continue;
    }
    source.DropLeftover();  // as the block's first fresh draw does
    const std::uint8_t* const start = source.Pending();
    const std::uint8_t* front = start;
    const std::uint8_t* back = source.Back();
    while (kCandidateCount - i >= blockCandidates &&
           back - front >= static_cast<std::ptrdiff_t>(kBytes)) {
      const Out out = PoolOut(pool, i);
      if (lanes.TryBlock(front, back, out)) {
        front += kBytes;
        i += blockCandidates;
        continue;
      }
      lanes.Store(front, out);
      const int settled = CheckFlaggedWords<kBits>(lanes.RejectMask(front), front, kWords,
                                                   front + kBytes, back, rule, out);
      front += 2 * settled;
      i += perWord * settled;
      if (settled < kWords) {
        drawNext = true;
        break;
      }
    }
    const int words = static_cast<int>(std::min(
        {static_cast<std::ptrdiff_t>(kWords),
         static_cast<std::ptrdiff_t>((kCandidateCount - i) / perWord), (back - front) / 2}));
    if (!drawNext && words > 0) {
      // Fewer words than a block (the pool's last candidates or the buffer's last words): tested
      // and stored as a whole block, the words after them unused.
      alignas(64) std::uint8_t last[kBytes];
      const std::uint8_t* block = front;
      if (back - front < static_cast<std::ptrdiff_t>(kBytes)) {
        std::memset(last, 0, kBytes);
        std::memcpy(last, front, 2 * static_cast<std::size_t>(words));
        block = last;
      }
      const std::uint64_t mask = lanes.RejectMask(block) &
                                 ((std::uint64_t{1} << (kBits * static_cast<unsigned>(words))) - 1);
      // Stored word by word, so that nothing is written past the pool's last candidate.
      const Out out = PoolOut(pool, i);
      for (int j = 0; j < words; ++j) {
        const std::uint32_t word = WordAt(block, static_cast<std::size_t>(j));
        if (rule.shape == Shape::Mixed) {
          out.Set(static_cast<std::size_t>(j), word, 0);
        } else {
          out.Set(2 * static_cast<std::size_t>(j), word, kFirstOfPair);
          out.Set(2 * static_cast<std::size_t>(j) + 1, word, kSecondOfPair);
        }
      }
      int settled = words;
      if (mask != 0)
        settled = CheckFlaggedWords<kBits>(mask, block, words, front + 2 * words, back, rule, out);
      if (block == last)
        rtl::Wipe(last, sizeof last);
      front += 2 * settled;
      i += perWord * settled;
      drawNext = settled < words;
    }
    source.Advance(static_cast<std::size_t>(front - start));
    source.TakeBack(static_cast<std::size_t>(source.Back() - back));
  }
}

// Calls body.template operator()<Lanes>() with the lanes a path has for the rule.
template <class Single, class Mixed, class Body>
void WithLanes(const PreparedRule& rule, Body&& body) {
  if (rule.shape == Shape::Single) {
    body.template operator()<Single>();
  } else {
    body.template operator()<Mixed>();
  }
}

void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
              std::int32_t* pool);
void FillAvx512Vbmi2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                     std::int32_t* pool);

}  // namespace morvane::engine::fill
